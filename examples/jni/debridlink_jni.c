/* debridlink_jni.c: the JNI wrapper an Android app ships beside the plug-in
 * (libdebridlink_jni.so), for the Java class org.example.DebridLink.
 *
 * Texts cross in both directions as byte arrays of standard UTF-8, never as JNI strings: JNI's
 * modified UTF-8 writes characters outside the Basic Multilingual Plane (an emoji in a file
 * name) differently from the plug-in. Each operation carries the app's Java transport; the
 * wrapper hands the plug-in a transport record whose context is that one call, and calls the
 * Java transport back for every request. The plug-in calls the record on the thread that called
 * the operation, so the JNIEnv of the call is the right one throughout.
 *
 * The wrapper links the plug-in itself (by its SONAME) and keeps nothing between calls but the
 * class and method handles it looks up once, when it is loaded.
 */
#include <jni.h>
#include <stdlib.h>
#include <string.h>

#include "hvrch.h"

/* Looked up when the library is loaded, valid while it stays loaded: org.example.DebridLink
   with its static byte[] request(Transport, byte[] url, byte[] body, byte[] type, int[] status)
   and static byte[] describe(Throwable), and DebridLink.Failure with its
   (int, byte[], Throwable) constructor. */
static jclass g_bridge, g_failure;
static jmethodID g_request, g_describe, g_failure_new;

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved) {
    JNIEnv* env;
    jclass bridge, failure;
    (void)reserved;
    if ((*vm)->GetEnv(vm, (void**)&env, JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    /* A class or method missing from the Java side fails System.loadLibrary(). */
    if ((bridge = (*env)->FindClass(env, "org/example/DebridLink")) == NULL ||
        (failure = (*env)->FindClass(env, "org/example/DebridLink$Failure")) == NULL ||
        (g_request = (*env)->GetStaticMethodID(
             env, bridge, "request", "(Lorg/example/DebridLink$Transport;[B[B[B[I)[B")) == NULL ||
        (g_describe = (*env)->GetStaticMethodID(env, bridge, "describe",
                                                "(Ljava/lang/Throwable;)[B")) == NULL ||
        (g_failure_new = (*env)->GetMethodID(env, failure, "<init>",
                                             "(I[BLjava/lang/Throwable;)V")) == NULL ||
        (g_bridge = (*env)->NewGlobalRef(env, bridge)) == NULL ||
        (g_failure = (*env)->NewGlobalRef(env, failure)) == NULL)
        return JNI_ERR;
    return JNI_VERSION_1_6;
}

/* One operation's transport context. */
struct jni_call {
    JNIEnv* env;
    jobject transport; /* the app's DebridLink.Transport */
    jthrowable cause;  /* what the transport threw, for the Failure; NULL while it threw nothing */
};

/* A malloc()ed copy of `s`, or NULL when memory ran out. */
static char* c_copy(const char* s) {
    size_t n = strlen(s) + 1;
    char* copy = malloc(n);
    if (copy != NULL) memcpy(copy, s, n);
    return copy;
}

/* Sets `*out` to a malloc()ed, NUL-terminated copy of the Java byte array, or to NULL for a null
   array (the plug-in's rules for NULL arguments then apply). A NUL inside the bytes ends the
   text there for the plug-in. Returns -1 when memory ran out. */
static int c_text(JNIEnv* env, jbyteArray bytes, char** out) {
    jsize n;
    *out = NULL;
    if (bytes == NULL) return 0;
    n = (*env)->GetArrayLength(env, bytes);
    if ((*out = malloc((size_t)n + 1)) == NULL) return -1;
    (*env)->GetByteArrayRegion(env, bytes, 0, n, (jbyte*)*out);
    (*out)[n] = '\0';
    return 0;
}

/* A new Java byte array holding the bytes of `s` without its NUL, or NULL with an
   OutOfMemoryError pending. */
static jbyteArray java_bytes(JNIEnv* env, const char* s) {
    jsize n = (jsize)strlen(s);
    jbyteArray bytes = (*env)->NewByteArray(env, n);
    if (bytes != NULL) (*env)->SetByteArrayRegion(env, bytes, 0, n, (const jbyte*)s);
    return bytes;
}

/* Clears the pending exception, keeps it as the call's cause, and answers its message, as
   DebridLink.describe() gives it, as a malloc()ed text; NULL when even that failed (the plug-in
   then names the failure itself). */
static char* take_exception(struct jni_call* call) {
    JNIEnv* env = call->env;
    jthrowable thrown = (*env)->ExceptionOccurred(env);
    jbyteArray message;
    char* text = NULL;
    (*env)->ExceptionClear(env);
    (*env)->DeleteLocalRef(env, call->cause); /* only the latest is kept */
    call->cause = thrown;
    message = (*env)->CallStaticObjectMethod(env, g_bridge, g_describe, thrown);
    if ((*env)->ExceptionCheck(env))
        (*env)->ExceptionClear(env);
    else
        c_text(env, message, &text);
    (*env)->DeleteLocalRef(env, message);
    return text;
}

/* One request through the Java transport: a GET when `body` is NULL, else a POST. A Java
   exception, thrown by the transport or by the wrapper running out of memory, becomes a
   transport failure carrying its message, so no exception is left pending when the plug-in
   goes on. Every local reference is released before returning: an operation makes up to three
   requests. */
static int request(void* ctx, const char* url, const char* body, const char* content_type,
                   char** out_body, int64_t* http_code, char** out_err) {
    struct jni_call* call = ctx;
    JNIEnv* env = call->env;
    jbyteArray j_url = NULL, j_body = NULL, j_type = NULL, answer = NULL;
    jintArray status = NULL;
    jint code = 0;
    int rc = 1;
    if ((j_url = java_bytes(env, url)) != NULL &&
        (body == NULL || ((j_body = java_bytes(env, body)) != NULL &&
                          (j_type = java_bytes(env, content_type)) != NULL)) &&
        (status = (*env)->NewIntArray(env, 1)) != NULL)
        answer = (*env)->CallStaticObjectMethod(env, g_bridge, g_request, call->transport, j_url,
                                                j_body, j_type, status);
    if ((*env)->ExceptionCheck(env)) {
        *out_err = take_exception(call);
    } else if (answer == NULL) {
        *out_err = c_copy("the transport answered no body");
    } else if (c_text(env, answer, out_body) == 0) {
        (*env)->GetIntArrayRegion(env, status, 0, 1, &code);
        *http_code = code;
        rc = 0;
    }
    (*env)->DeleteLocalRef(env, answer);
    (*env)->DeleteLocalRef(env, status);
    (*env)->DeleteLocalRef(env, j_type);
    (*env)->DeleteLocalRef(env, j_body);
    (*env)->DeleteLocalRef(env, j_url);
    return rc;
}

static int jni_get(void* ctx, const char* url, char** out_body, int64_t* http_code,
                   char** out_err) {
    return request(ctx, url, NULL, NULL, out_body, http_code, out_err);
}

static int jni_post(void* ctx, const char* url, const char* body, const char* content_type,
                    char** out_body, int64_t* http_code, char** out_err) {
    return request(ctx, url, body, content_type, out_body, http_code, out_err);
}

/* The plug-in's message in Java's words where it names the C interface. */
static const char* java_message(int rc, const char* message) {
    if (rc == HVRCH_E_REFUSED_WRITE)
        return "download adds items to the account; call DebridLink.allowWrites(true) first";
    return message;
}

/* Throws DebridLink.Failure with the plug-in's code and message, and `cause` (may be NULL). */
static void throw_failure(JNIEnv* env, int rc, const char* message, jthrowable cause) {
    jbyteArray text = java_bytes(env, java_message(rc, message));
    jobject failure = NULL;
    if (text != NULL)
        failure = (*env)->NewObject(env, g_failure, g_failure_new, (jint)rc, text, cause);
    if (failure != NULL) (*env)->Throw(env, failure); /* else an OutOfMemoryError is pending */
    (*env)->DeleteLocalRef(env, failure);
    (*env)->DeleteLocalRef(env, text);
}

/* The shape of list, stream_url and download, and of validate once it takes an unused text. */
typedef int (*operation)(const halvex_io* io, const char* settings, const char* text, char* out,
                         int cap);

static int validate(const halvex_io* io, const char* settings, const char* unused, char* out,
                    int cap) {
    (void)unused;
    return hvrch_get()->validate(io, settings, out, cap);
}

/* Runs one operation through the handler record with the call's Java transport (none for a
   null one: the plug-in then fails with "no transport") and answers its JSON, or throws. */
static jbyteArray run(JNIEnv* env, operation op, jbyteArray settings, jbyteArray text,
                      jobject transport) {
    struct jni_call call;
    halvex_io io = {NULL, jni_get, jni_post, NULL}; /* NULL free_buf: the plug-in uses free() */
    char *s, *t = NULL;
    int rc;
    call.env = env;
    call.transport = transport;
    call.cause = NULL;
    io.ctx = &call;
    if (c_text(env, settings, &s) != 0 || c_text(env, text, &t) != 0) {
        free(s);
        throw_failure(env, HVRCH_E_PROTOCOL, "out of memory", NULL);
        return NULL;
    }
    rc = op(transport != NULL ? &io : NULL, s, t, NULL, 0);
    free(s);
    free(t);
    /* Without a buffer, the record answers a success with HVRCH_E_BUFFER and the JSON in the
       calling thread's result slot, valid until this thread's next operation: copied now. */
    if (rc == HVRCH_E_BUFFER) {
        (*env)->DeleteLocalRef(env, call.cause);
        return java_bytes(env, hvdl_result_json());
    }
    throw_failure(env, rc, hvdl_last_error(), call.cause);
    (*env)->DeleteLocalRef(env, call.cause);
    return NULL;
}

JNIEXPORT jbyteArray JNICALL Java_org_example_DebridLink_validate(JNIEnv* env, jclass cls,
                                                                  jbyteArray settings,
                                                                  jobject transport) {
    (void)cls;
    return run(env, validate, settings, NULL, transport);
}

JNIEXPORT jbyteArray JNICALL Java_org_example_DebridLink_list(JNIEnv* env, jclass cls,
                                                              jbyteArray settings,
                                                              jbyteArray folder,
                                                              jobject transport) {
    (void)cls;
    return run(env, hvrch_get()->list, settings, folder, transport);
}

JNIEXPORT jbyteArray JNICALL Java_org_example_DebridLink_streamUrl(JNIEnv* env, jclass cls,
                                                                   jbyteArray settings,
                                                                   jbyteArray entry,
                                                                   jobject transport) {
    (void)cls;
    return run(env, hvrch_get()->stream_url, settings, entry, transport);
}

JNIEXPORT jbyteArray JNICALL Java_org_example_DebridLink_download(JNIEnv* env, jclass cls,
                                                                  jbyteArray settings,
                                                                  jbyteArray config,
                                                                  jobject transport) {
    (void)cls;
    return run(env, hvrch_get()->download, settings, config, transport);
}

JNIEXPORT void JNICALL Java_org_example_DebridLink_allowWrites(JNIEnv* env, jclass cls,
                                                               jboolean enable) {
    (void)env;
    (void)cls;
    hvdl_allow_writes(enable == JNI_TRUE);
}
