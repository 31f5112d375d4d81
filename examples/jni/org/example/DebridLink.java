package org.example;

import java.io.IOException;
import java.nio.charset.StandardCharsets;

/**
 * The Debrid-Link plug-in seen from Java: its four operations, through the JNI wrapper
 * {@code libdebridlink_jni.so}, which links the plug-in.
 *
 * <p>Texts go in and come back as byte arrays of UTF-8 ({@code getBytes(StandardCharsets.UTF_8)},
 * {@code new String(bytes, StandardCharsets.UTF_8)}): the settings JSON, the folder identifier, the
 * listed item, the link to add, and every answer, which is the plug-in's JSON as it wrote it. The
 * host guide (docs/host-guide.md) lists the answers' members.
 *
 * <p>Every operation blocks until the plug-in's requests are done, each through the {@link
 * Transport} the call carries, on the calling thread: call it from a background executor, never
 * Android's main thread. Any number of threads may call at once.
 *
 * <p>There is no cancel method: {@code Future.cancel(true)} or {@code Thread.interrupt()} of the
 * calling thread reaches the transport, which aborts the request in flight ({@link
 * HttpsTransport} does), and the call then throws a {@link Failure} of {@link #E_NETWORK} whose
 * message ends with "cancelled" and whose cause is the transport's {@code
 * InterruptedIOException}. No later request of the call is sent.
 */
public final class DebridLink {
    static {
        System.loadLibrary("debridlink_jni");
    }

    private DebridLink() {}

    /** The result codes a {@link Failure} carries (those of {@code hvrch.h}). */
    public static final int E_AUTH = -1, E_NOTFOUND = -2, E_RATE = -3, E_NETWORK = -4,
            E_PROTOCOL = -5, E_NOTSUPPORTED = -6, E_REFUSED_WRITE = -7, E_CONFIG = -8;

    /**
     * The app's HTTP client, called once for each request the plug-in makes, on the thread that
     * called the operation. {@link HttpsTransport} is one.
     */
    public interface Transport {
        /**
         * One GET. Answers the body ({@code new byte[0]} when empty) and sets {@code status[0]}
         * to the HTTP status, whatever it is: 4xx and 5xx are answers too. Throws when no answer
         * arrived; the exception's message then reaches the user, and the exception itself is
         * the {@link Failure}'s cause. When the calling thread is interrupted, abort the request
         * and throw {@code InterruptedIOException}. {@code url} carries the account's API key
         * in its query: never log it unredacted.
         */
        byte[] get(String url, int[] status) throws IOException;

        /** One POST of {@code body} as {@code contentType}; answers as {@link #get} does. */
        byte[] post(String url, byte[] body, String contentType, int[] status) throws IOException;
    }

    /**
     * A failed operation: the plug-in's result code ({@code E_*}) and its message, and as its
     * cause the exception the transport threw, when that is what failed.
     */
    public static final class Failure extends Exception {
        private static final long serialVersionUID = 1L;

        /** One of the {@code E_*} codes. */
        public final int code;

        Failure(int code, byte[] message, Throwable cause) {
            super(new String(message, StandardCharsets.UTF_8), cause);
            this.code = code;
        }
    }

    /** Checks the API key of {@code settings} ({"APIKey":"..."}); answers the account. */
    public static native byte[] validate(byte[] settings, Transport transport) throws Failure;

    /** Lists a folder: "" the root, "downloader", "seedbox", or a listed folder's "path". */
    public static native byte[] list(byte[] settings, byte[] folder, Transport transport)
            throws Failure;

    /**
     * Answers {"url":...} for a listed file item handed back whole, without a request. Check the
     * URL's scheme before playing it.
     */
    public static native byte[] streamUrl(byte[] settings, byte[] entry, Transport transport)
            throws Failure;

    /** Adds {@code config}'s link ({"Link":"..."}) to the account, once writes are allowed. */
    public static native byte[] download(byte[] settings, byte[] config, Transport transport)
            throws Failure;

    /** Allows {@link #download} (true) or refuses it again (false), for the whole process. */
    public static native void allowWrites(boolean enable);

    /** The wrapper's call into the transport: a GET when {@code body} is null, else a POST. */
    private static byte[] request(Transport transport, byte[] url, byte[] body, byte[] contentType,
            int[] status) throws IOException {
        String target = new String(url, StandardCharsets.UTF_8);
        if (body == null) return transport.get(target, status);
        return transport.post(
                target, body, new String(contentType, StandardCharsets.UTF_8), status);
    }

    /** What the wrapper reports of an exception the transport threw: its message, else its kind. */
    private static byte[] describe(Throwable thrown) {
        String message = thrown.getMessage();
        if (message == null || message.isEmpty()) message = thrown.getClass().getName();
        return message.getBytes(StandardCharsets.UTF_8);
    }
}
