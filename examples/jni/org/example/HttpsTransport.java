package org.example;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.SocketTimeoutException;
import java.net.URL;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * A {@link DebridLink.Transport} over {@code HttpsURLConnection}, with the platform's TLS: on
 * Android the system's trust store and the app's network security configuration, on a desktop
 * JVM its default trust store. It keeps no state between requests, so any number of threads
 * may use one instance.
 *
 * <p>The plug-in's own requests go to the service over https, with the API key in the query.
 * When the service refuses a link to add, the plug-in also asks the transport to fetch the link
 * itself, exactly as the user typed it. So this transport fetches only http and https URLs,
 * follows at most 5 redirects of a GET and only to https (a redirect to plain http would send
 * the key in clear text), gives up on a request after 30 seconds, and refuses answers larger
 * than the cap it was made with. A POST is never redirected: its answer goes to the plug-in as
 * it came.
 *
 * <p>An interrupt of the calling thread ({@code Future.cancel(true)}, {@code
 * Thread.interrupt()}) ends the request at once: the connection is aborted, the request throws
 * {@link InterruptedIOException} "cancelled", and the thread stays interrupted. A blocking read
 * of a socket does not see interrupts, so each exchange runs on a helper thread while the
 * calling thread waits for it, which an interrupt does end.
 */
public final class HttpsTransport implements DebridLink.Transport {
    private static final int MAX_REDIRECTS = 5;
    private static final int TIMEOUT_MS = 30_000;

    /** The helper threads, started as needed and shared by every instance. */
    private static final ExecutorService EXCHANGES = Executors.newCachedThreadPool(run -> {
        Thread t = new Thread(run, "HttpsTransport exchange");
        t.setDaemon(true);
        return t;
    });

    private final int maxBody;

    /**
     * A transport that refuses answers over {@code maxBody} bytes. The plug-in holds a whole
     * answer in memory, and a link to add may point at anything, from a multi-gigabyte video to
     * a server that never stops sending: a few MiB hold the largest listing and torrent file
     * (16 MiB, say).
     */
    public HttpsTransport(int maxBody) {
        if (maxBody <= 0) throw new IllegalArgumentException("the body cap must be positive");
        this.maxBody = maxBody;
    }

    @Override
    public byte[] get(String url, int[] status) throws IOException {
        URL first = fetchable(url);
        return exchange(status, (x, got) -> {
            URL target = first;
            for (int redirects = 0;; redirects++) {
                HttpURLConnection c = x.open(target);
                byte[] body = read(c, got);
                String location = c.getHeaderField("Location");
                if (got[0] / 100 != 3 || location == null) return body;
                if (redirects == MAX_REDIRECTS) throw new IOException("more than 5 redirects");
                target = new URL(target, location);
                if (!target.getProtocol().equals("https")) {
                    throw new IOException("refused a redirect to " + target.getProtocol() + ":");
                }
            }
        });
    }

    @Override
    public byte[] post(String url, byte[] body, String contentType, int[] status)
            throws IOException {
        URL target = fetchable(url);
        return exchange(status, (x, got) -> {
            HttpURLConnection c = x.open(target);
            c.setRequestMethod("POST");
            c.setRequestProperty("Content-Type", contentType);
            c.setDoOutput(true);
            c.setFixedLengthStreamingMode(body.length);
            try (OutputStream out = c.getOutputStream()) {
                out.write(body);
            }
            return read(c, got);
        });
    }

    /** One request's connections, which the calling thread aborts when it is interrupted. */
    private static final class Exchange {
        private HttpURLConnection current;
        private boolean aborted;

        synchronized HttpURLConnection open(URL url) throws IOException {
            if (aborted) throw new InterruptedIOException("cancelled");
            HttpURLConnection c = (HttpURLConnection) url.openConnection();
            c.setInstanceFollowRedirects(false); // get() follows them, to https only
            c.setUseCaches(false);
            c.setConnectTimeout(TIMEOUT_MS);
            c.setReadTimeout(TIMEOUT_MS);
            current = c;
            return c;
        }

        void abort() {
            HttpURLConnection c;
            synchronized (this) {
                aborted = true;
                c = current;
            }
            if (c != null) c.disconnect(); // closes the socket the helper thread reads
        }
    }

    /** What runs on the helper thread: answers the body and sets {@code status[0]}. */
    private interface Work {
        byte[] run(Exchange x, int[] status) throws IOException;
    }

    /** Runs {@code work} on a helper thread and waits for it, at most 30 s, interruptibly. */
    private static byte[] exchange(int[] status, Work work) throws IOException {
        if (Thread.currentThread().isInterrupted()) throw new InterruptedIOException("cancelled");
        Exchange x = new Exchange();
        int[] got = {0};
        Future<byte[]> done = EXCHANGES.submit(() -> work.run(x, got));
        try {
            byte[] body = done.get(TIMEOUT_MS, TimeUnit.MILLISECONDS);
            status[0] = got[0];
            return body;
        } catch (InterruptedException e) {
            stop(x, done);
            Thread.currentThread().interrupt(); // the caller's own loop sees it too
            InterruptedIOException cancelled = new InterruptedIOException("cancelled");
            cancelled.initCause(e);
            throw cancelled;
        } catch (TimeoutException e) {
            stop(x, done);
            throw new SocketTimeoutException("timed out after 30 s");
        } catch (ExecutionException e) {
            Throwable cause = e.getCause();
            if (cause instanceof IOException) throw (IOException) cause;
            if (cause instanceof RuntimeException) throw (RuntimeException) cause;
            if (cause instanceof Error) throw (Error) cause;
            throw new IOException(cause);
        }
    }

    /** Aborts the exchange without waiting: closing a TLS socket may itself block a while. */
    private static void stop(Exchange x, Future<byte[]> done) {
        done.cancel(true);
        EXCHANGES.execute(x::abort);
    }

    /** {@code url} as a URL, when it is an http or https URL with a host. */
    private static URL fetchable(String url) throws IOException {
        URL target = new URL(url);
        String scheme = target.getProtocol();
        if (!(scheme.equals("https") || scheme.equals("http")) || target.getHost().isEmpty()) {
            throw new IOException("only http and https links can be fetched");
        }
        return target;
    }

    /** Sets {@code status[0]} and answers the whole body, once the answer has arrived. */
    private byte[] read(HttpURLConnection c, int[] status) throws IOException {
        int code = c.getResponseCode();
        if (code < 0) throw new IOException("the server's answer is not HTTP");
        status[0] = code;
        InputStream in = code >= 400 ? c.getErrorStream() : c.getInputStream();
        if (in == null) return new byte[0];
        try (InputStream body = in) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] chunk = new byte[16384];
            for (int n; (n = body.read(chunk)) != -1;) {
                if (out.size() + n > maxBody) {
                    throw new IOException("answer larger than " + maxBody + " bytes");
                }
                out.write(chunk, 0, n);
            }
            return out.toByteArray();
        }
    }
}
