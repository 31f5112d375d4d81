package org.example;

import java.io.IOException;
import java.io.InterruptedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Consumer;

/**
 * Runs the JNI example the way an app does, against the loopback mock of the service:
 *
 * <pre>
 * java -Djdk.net.hosts.file=HOSTS -Djavax.net.ssl.trustStore=STORE ... DebridLinkCheck PORT
 * </pre>
 *
 * The hosts file sends debrid-link.com to 127.0.0.1 and the trust store holds only the mock's
 * throwaway CA, so {@link HttpsTransport} verifies the mock's certificate for the service's own
 * host name. Prints one line per failed check and exits with 1 when there was one.
 */
final class DebridLinkCheck {
    private static final String KEY = "e2e Key+/42";
    private static final String ACCOUNT = "\"AccountEmail\":\"e2e@example.org\","
            + "\"AccountName\":\"e2e-user\",\"PremiumLeft\":\"864000\"}";
    private static final String RABBIT = "Big.Buck.Bunny.\uD83D\uDC30.mkv"; // U+1F430

    private static final List<String> failures = new ArrayList<>();

    /** The shipped transport, aimed at the mock's port. */
    private static final class Loopback implements DebridLink.Transport {
        private final HttpsTransport https;
        private final String service;

        Loopback(int port, int maxBody) {
            https = new HttpsTransport(maxBody);
            service = "https://debrid-link.com:" + port + "/";
        }

        private String aimed(String url) {
            return url.replaceFirst("^https://debrid-link\\.com/", service);
        }

        @Override
        public byte[] get(String url, int[] status) throws IOException {
            return https.get(aimed(url), status);
        }

        @Override
        public byte[] post(String url, byte[] body, String type, int[] status) throws IOException {
            return https.post(aimed(url), body, type, status);
        }
    }

    /** A transport that throws {@code thrown} (an IOException or unchecked) for every request. */
    private static final class Throwing implements DebridLink.Transport {
        private final Exception thrown;

        Throwing(Exception thrown) {
            this.thrown = thrown;
        }

        @Override
        public byte[] get(String url, int[] status) throws IOException {
            if (thrown instanceof IOException) throw (IOException) thrown;
            throw (RuntimeException) thrown;
        }

        @Override
        public byte[] post(String url, byte[] body, String type, int[] status) throws IOException {
            return get(url, status);
        }
    }

    /** A transport that answers no body at all. */
    private static final class Silent implements DebridLink.Transport {
        @Override
        public byte[] get(String url, int[] status) {
            return null;
        }

        @Override
        public byte[] post(String url, byte[] body, String type, int[] status) {
            return null;
        }
    }

    /** One call into the wrapper. */
    private interface Call {
        byte[] run() throws DebridLink.Failure;
    }

    private static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    private static String text(byte[] b) {
        return new String(b, StandardCharsets.UTF_8);
    }

    private static byte[] settings(String id) {
        return utf8("{\"APIKey\":\"" + KEY + "\",\"ID\":\"" + id + "\"}");
    }

    /** What a call gave: its answer, or "failure CODE: MESSAGE". */
    private static String outcome(Call call) {
        try {
            return text(call.run());
        } catch (DebridLink.Failure f) {
            return "failure " + f.code + ": " + f.getMessage();
        }
    }

    private static void expect(String what, boolean ok, String got) {
        if (!ok) failures.add(what + ": got " + got);
    }

    private static void expectEquals(String what, String want, String got) {
        expect(what + " (want " + want + ")", want.equals(got), got);
    }

    private static void expectContains(String what, String want, String got) {
        expect(what + " (want it to hold " + want + ")", got.contains(want), got);
    }

    /** Validate, list, resolve and add over TLS through the shipped transport. */
    private static void browsesAndAdds(DebridLink.Transport mock) {
        expectEquals("validate", "{\"RuntimeType\":\"DEBRIDLINK\",\"ID\":\"jni\"," + ACCOUNT,
                outcome(() -> DebridLink.validate(settings("jni"), mock)));
        expectContains("downloader listing", "\"name\":\"Big.Buck.Bunny.2008.1080p.mkv\"",
                outcome(() -> DebridLink.list(settings(""), utf8("downloader"), mock)));
        expectContains("seedbox listing", "\"path\":\"ssb-201\"",
                outcome(() -> DebridLink.list(settings(""), utf8("seedbox"), mock)));
        String files = outcome(() -> DebridLink.list(settings(""), utf8("ssb-201"), mock));
        expectContains("torrent listing", "\"name\":\"Tears.of.Steel.srt\"", files);
        // Items hold no nested objects: the first item runs from the first '{' to the first '}'.
        int start = files.indexOf('{'), end = files.indexOf('}') + 1;
        String item = start >= 0 && end > start ? files.substring(start, end) : "{}";
        expectEquals("resolve a listed item",
                "{\"url\":\"https://debrid-link.com/e2e/dl/Tears.of.Steel.mkv\"}",
                outcome(() -> DebridLink.streamUrl(settings(""), utf8(item), mock)));

        byte[] magnet = utf8("{\"Link\":\"magnet:?xt=urn:btih:"
                + "0123456789abcdef0123456789abcdef01234567\"}");
        DebridLink.allowWrites(false);
        expectEquals("add while writes are off", "failure " + DebridLink.E_REFUSED_WRITE
                + ": download adds items to the account; call DebridLink.allowWrites(true) first",
                outcome(() -> DebridLink.download(settings(""), magnet, mock)));
        DebridLink.allowWrites(true);
        expectContains("add a magnet", "\"InstantName\":\"Magnet.Show.S02E01.mkv\"",
                outcome(() -> DebridLink.download(settings(""), magnet, mock)));
        // The service refuses the link, so the plug-in fetches it through the transport (which
        // follows the redirect) and uploads the torrent file it finds: a POST with a body.
        byte[] torrent =
                utf8("{\"Link\":\"https://debrid-link.com/e2e/files/redirect.torrent\"}");
        expectContains("add a link to a torrent file",
                "\"InstantName\":\"Sample.Clip.2024.mkv\"",
                outcome(() -> DebridLink.download(settings(""), torrent, mock)));
    }

    /** The shipped transport's own rules, called straight from Java; the last two with a cap. */
    private static void transportKeepsItsRules(DebridLink.Transport mock, DebridLink.Transport capped) {
        String files = "https://debrid-link.com/e2e/files/";
        String[][] rows = {
            {files + "huge.bin", "200 dxxx"},
            {files + "redirect.torrent", "200 d8:announce"},
            {files + "page.html", "200 <!DOCTYPE html>"},
            {files + "missing.torrent", "404 <html>"},
            {files + "to-http.torrent", "refused a redirect to http:"},
            {files + "loop", "more than 5 redirects"},
            {"file:///notes.txt", "only http and https links can be fetched"},
            {"ftp://debrid-link.com/notes.txt", "only http and https links can be fetched"},
            {"https:///no-host", "only http and https links can be fetched"},
        };
        String[][] cappedRows = {
            {files + "huge.bin", "answer larger than 1048576 bytes"},
            {files + "page.html", "200 <!DOCTYPE html>"},
        };
        for (String[] r : rows) expectFetch(mock, r);
        for (String[] r : cappedRows) expectFetch(capped, r);
    }

    private static void expectFetch(DebridLink.Transport transport, String[] row) {
        int[] status = {0};
        String got;
        try {
            byte[] body = transport.get(row[0], status);
            got = status[0] + " " + text(body);
        } catch (IOException e) {
            got = e.getMessage();
        }
        got = got.length() > 40 ? got.substring(0, 40) : got;
        expect("GET " + row[0] + " (want " + row[1] + ")", got.startsWith(row[1]), got);
    }

    /**
     * A file name outside the Basic Multilingual Plane survives the whole way: Java's link, as
     * UTF-8, percent-encoded by the plug-in, named by the service in its answer (as a JSON
     * surrogate-pair escape), and written back by the plug-in as UTF-8 that Java decodes.
     */
    private static void emojiArrivesIntact(DebridLink.Transport mock) {
        byte[] link = utf8("{\"Link\":\"https://debrid-link.com/e2e/hoster/" + RABBIT + "\"}");
        String added = outcome(() -> DebridLink.download(settings(""), link, mock));
        expectContains("add a hoster link whose file name holds an emoji",
                "\"InstantName\":\"" + RABBIT + "\"", added);
        int at = added.indexOf("\uD83D\uDC30");
        expect("the emoji is one code point, U+1F430",
                at >= 0 && added.codePointAt(at) == 0x1F430, added);
    }

    /** Failures reach Java with the plug-in's code and a message that says what happened. */
    private static void failuresCarryTheirMessage(DebridLink.Transport mock) {
        final class Row {
            final String what, message;
            final DebridLink.Transport transport;
            final byte[] settings;
            final int code;

            Row(String what, DebridLink.Transport transport, String key, int code, String message) {
                this.what = what;
                this.transport = transport;
                this.settings = key == null ? null : utf8("{\"APIKey\":\"" + key + "\"}");
                this.code = code;
                this.message = message;
            }
        }
        int net = DebridLink.E_NETWORK;
        Row[] rows = {
            new Row("a refused key", mock, "not-the-key", DebridLink.E_AUTH, "badToken"),
            new Row("an IOException", new Throwing(new IOException("no route to the service")),
                    KEY, net, "no route to the service"),
            new Row("an unchecked exception",
                    new Throwing(new IllegalStateException("transport closed \uD83D\uDD12")),
                    KEY, net, "transport closed \uD83D\uDD12"),
            new Row("an exception without a message",
                    new Throwing(new java.net.SocketTimeoutException()), KEY, net,
                    "java.net.SocketTimeoutException"),
            new Row("no body", new Silent(), KEY, net, "the transport answered no body"),
            new Row("no transport", null, KEY, net, "no transport"),
            new Row("no settings", mock, null, DebridLink.E_CONFIG, "settings are NULL"),
        };
        for (Row r : rows) {
            String got = outcome(() -> DebridLink.validate(r.settings, r.transport));
            expect(r.what + " (want failure " + r.code + " holding \"" + r.message + "\")",
                    got.startsWith("failure " + r.code + ": ") && got.contains(r.message), got);
            // The transport's own exception is the cause; a failure of the plug-in has none.
            Throwable want = r.transport instanceof Throwing ? ((Throwing) r.transport).thrown : null;
            Throwable cause = failureOf(() -> DebridLink.validate(r.settings, r.transport)).getCause();
            expect(r.what + ": the cause is " + want, cause == want, String.valueOf(cause));
        }
    }

    private static DebridLink.Failure failureOf(Call call) {
        try {
            call.run();
            return new DebridLink.Failure(0, utf8("no failure"), null);
        } catch (DebridLink.Failure f) {
            return f;
        }
    }

    /**
     * A call stops soon after its thread is interrupted, whether by Future.cancel(true) or by
     * Thread.interrupt(): against the slow account, which answers only after a minute, it must
     * end with a Failure that says "cancelled" well within that minute.
     */
    private static void cancelsASlowCall(DebridLink.Transport mock) throws Exception {
        final class Way {
            final String what;
            final Consumer<Future<?>> cancel;
            final Consumer<Thread> interrupt;

            Way(String what, Consumer<Future<?>> cancel, Consumer<Thread> interrupt) {
                this.what = what;
                this.cancel = cancel;
                this.interrupt = interrupt;
            }
        }
        Way[] ways = {
            new Way("Future.cancel(true)", f -> f.cancel(true), t -> {}),
            new Way("Thread.interrupt()", f -> {}, Thread::interrupt),
        };
        byte[] slow = utf8("{\"APIKey\":\"e2e-slow\"}");
        for (Way way : ways) {
            ExecutorService pool = Executors.newSingleThreadExecutor();
            CompletableFuture<Thread> running = new CompletableFuture<>();
            CompletableFuture<DebridLink.Failure> ended = new CompletableFuture<>();
            Future<?> task = pool.submit(() -> {
                running.complete(Thread.currentThread());
                ended.complete(failureOf(() -> DebridLink.validate(slow, mock)));
            });
            Thread worker = running.get(10, TimeUnit.SECONDS);
            Thread.sleep(300); // lets the request reach the mock; earlier is cancelled too
            way.cancel.accept(task);
            way.interrupt.accept(worker);
            String got;
            try {
                DebridLink.Failure f = ended.get(10, TimeUnit.SECONDS);
                got = "failure " + f.code + ": " + f.getMessage() + " / " + f.getCause();
                expect(way.what + ": the cause is the transport's InterruptedIOException",
                        f.getCause() instanceof InterruptedIOException, got);
            } catch (TimeoutException e) {
                got = "still running after 10 s";
            }
            expect(way.what + " (want failure " + DebridLink.E_NETWORK + " ending in cancelled)",
                    got.startsWith("failure " + DebridLink.E_NETWORK + ": ")
                            && got.contains(": cancelled /"), got);
            pool.shutdownNow();
        }
    }

    /**
     * Calls from a pool of threads, mixed so that every answer is its own call's: an echoed ID,
     * one of two torrents, a failure naming its task, a resolved URL naming its task.
     */
    private static void threadsKeepTheirOwnResults(DebridLink.Transport mock) throws Exception {
        final int threads = 8, tasks = 400;
        Set<String> used = ConcurrentHashMap.newKeySet();
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<String>> results = new ArrayList<>();
        for (int i = 0; i < tasks; i++) {
            final int n = i;
            results.add(pool.submit(() -> {
                used.add(Thread.currentThread().getName());
                return check(n, mock);
            }));
        }
        int wrong = 0;
        for (Future<String> r : results) {
            String problem = r.get();
            if (problem != null && wrong++ < 5) failures.add(problem);
        }
        pool.shutdown();
        expect("every task's answer is its own", wrong == 0, wrong + " of " + tasks + " wrong");
        System.out.println(tasks + " calls on " + used.size() + " threads, " + wrong + " wrong");
    }

    /** Task {@code n}'s call; null when its answer is the one it must be. */
    private static String check(int n, DebridLink.Transport mock) {
        String got, want;
        switch (n % 4) {
            case 0:
                got = outcome(() -> DebridLink.validate(settings("task-" + n), mock));
                want = "{\"RuntimeType\":\"DEBRIDLINK\",\"ID\":\"task-" + n + "\"," + ACCOUNT;
                return got.equals(want) ? null : "task " + n + ": " + got;
            case 1:
                boolean first = n % 8 == 1;
                got = outcome(() -> DebridLink.list(settings(""),
                        utf8(first ? "ssb-201" : "ssb-202"), mock));
                boolean ok = first ? got.contains("Tears.of.Steel.mkv") : got.equals("[]");
                return ok ? null : "task " + n + ": " + got;
            case 2:
                IOException thrown = new IOException("task " + n + " failed");
                got = outcome(() -> DebridLink.validate(settings(""), new Throwing(thrown)));
                want = "task " + n + " failed";
                boolean failed = got.startsWith("failure " + DebridLink.E_NETWORK + ":");
                return failed && got.endsWith(want) ? null : "task " + n + ": " + got;
            default:
                String url = "https://debrid-link.com/e2e/dl/task-" + n + ".mkv";
                got = outcome(() -> DebridLink.streamUrl(settings(""),
                        utf8("{\"locator\":\"" + url + "\"}"), mock));
                return got.equals("{\"url\":\"" + url + "\"}") ? null : "task " + n + ": " + got;
        }
    }

    public static void main(String[] args) throws Exception {
        int port = Integer.parseInt(args[0]);
        DebridLink.Transport mock = new Loopback(port, 16 << 20);
        browsesAndAdds(mock);
        transportKeepsItsRules(mock, new Loopback(port, 1 << 20));
        emojiArrivesIntact(mock);
        failuresCarryTheirMessage(mock);
        threadsKeepTheirOwnResults(mock);
        cancelsASlowCall(mock);
        for (String f : failures) System.out.println("FAILED: " + f);
        System.out.println(failures.isEmpty() ? "all checks passed" : failures.size() + " failed");
        System.exit(failures.isEmpty() ? 0 : 1);
    }
}
