#!/usr/bin/env python3
"""Runs DebridLinkCheck on a desktop JVM against the loopback mock of the service, over TLS.

It makes the mock's throwaway CA (tests/e2e/make_certs.sh), puts that CA alone into a PKCS12
trust store with keytool, and writes a hosts file that sends debrid-link.com to 127.0.0.1. The
JVM runs with -Xcheck:jni, the JVM's own check of every JNI call the wrapper makes; any warning
it prints fails the run. Afterwards the mock's request log must show that every request came
over https, and that the emoji link left as the UTF-8 of the emoji, percent-encoded.

In an AddressSanitizer build, --preload names the sanitizer runtime, which must be the first
library of the process that loads the instrumented wrapper and plug-in: it is preloaded into
the JVM alone. The JVM uses SIGSEGV for its own purposes and frees much of its memory only at
exit, so there the sanitizer leaves SIGSEGV alone and does not look for leaks (its leak checker
cannot run inside a JVM at all).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

EMOJI_ENCODED = "%F0%9F%90%B0"  # U+1F430 in UTF-8, as the plug-in percent-encodes it
# The slow account answers after a minute, so that a cancelled call that returns within seconds
# was cut short by the cancel.
SLOW_SECONDS = 60


def java_env(args):
    env = dict(os.environ)
    if args.preload:
        env["LD_PRELOAD"] = args.preload
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":handle_segv=0:detect_leaks=0"
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--java", required=True)
    parser.add_argument("--keytool", required=True)
    parser.add_argument("--jar", required=True, help="the example's classes and the check")
    parser.add_argument("--library-dir", required=True, help="the folder of libdebridlink_jni.so")
    parser.add_argument("--e2e-dir", required=True, help="tests/e2e: the mock and its CA script")
    parser.add_argument("--preload", help="the AddressSanitizer runtime of a sanitizer build")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="hvdl-jni-") as work:
        subprocess.run(["bash", os.path.join(args.e2e_dir, "make_certs.sh"), work,
                        "debrid-link.com"], check=True)
        store = os.path.join(work, "trust.p12")
        keytool = subprocess.run([args.keytool, "-importcert", "-noprompt", "-alias", "e2e-ca",
                                  "-file", os.path.join(work, "ca.pem"), "-keystore", store,
                                  "-storetype", "PKCS12", "-storepass", "e2e-store"],
                                 capture_output=True, text=True)
        if keytool.returncode != 0:
            sys.exit("keytool could not make the trust store:\n" + keytool.stderr)
        hosts = os.path.join(work, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 debrid-link.com\n")

        log = os.path.join(work, "requests.log")
        mock = subprocess.Popen([sys.executable, os.path.join(args.e2e_dir, "mock_service.py"),
                                 "--cert", os.path.join(work, "server.pem"),
                                 "--key", os.path.join(work, "server.key"), "--log", log,
                                 "--slow-seconds", str(SLOW_SECONDS)],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = mock.stdout.readline().split()[0]
            run = subprocess.run([args.java, "-Xcheck:jni",
                                  "-Djava.library.path=" + args.library_dir,
                                  "-Djdk.net.hosts.file=" + hosts,
                                  "-Djavax.net.ssl.trustStore=" + store,
                                  "-Djavax.net.ssl.trustStorePassword=e2e-store",
                                  "-cp", args.jar, "org.example.DebridLinkCheck", port],
                                 capture_output=True, text=True, timeout=240, env=java_env(args))
        finally:
            mock.terminate()
            mock.wait()
        sys.stdout.write(run.stdout)
        sys.stdout.write(run.stderr)
        problems = []
        if run.returncode != 0:
            problems.append("DebridLinkCheck exited with %d" % run.returncode)
        if "WARNING in native method" in run.stdout + run.stderr:
            problems.append("-Xcheck:jni found a misused JNI call")
        with open(log, encoding="utf-8") as f:
            sent = [json.loads(line) for line in f]
        clear = [r for r in sent if r["scheme"] != "https"]
        if not sent or clear:
            problems.append("requests not sent over https: %r" % clear[:3])
        if not any(r["path"] == "/api/v2/downloader/add" and EMOJI_ENCODED in r["query"]
                   for r in sent):
            problems.append("no add request carried the emoji as " + EMOJI_ENCODED)
        for p in problems:
            print("FAILED: " + p)
        print("%d requests to the mock" % len(sent))
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
