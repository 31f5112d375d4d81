package org.example;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.util.concurrent.TimeUnit;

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
 * the key in clear text), gives up on a request after 30 seconds, and refuses answers over
 * 16 MiB. A POST is never redirected: its answer goes to the plug-in as it came.
 */
public final class HttpsTransport implements DebridLink.Transport {
    private static final int MAX_REDIRECTS = 5;
    private static final int MAX_BODY = 16 << 20;
    private static final int TIMEOUT_MS = 30_000;

    @Override
    public byte[] get(String url, int[] status) throws IOException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(TIMEOUT_MS);
        URL target = fetchable(url);
        for (int redirects = 0;; redirects++) {
            HttpURLConnection c = open(target);
            byte[] body = read(c, status, deadline);
            String location = c.getHeaderField("Location");
            if (status[0] / 100 != 3 || location == null) return body;
            if (redirects == MAX_REDIRECTS) throw new IOException("more than 5 redirects");
            target = new URL(target, location);
            if (!target.getProtocol().equals("https")) {
                throw new IOException("refused a redirect to " + target.getProtocol() + ":");
            }
        }
    }

    @Override
    public byte[] post(String url, byte[] body, String contentType, int[] status)
            throws IOException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(TIMEOUT_MS);
        HttpURLConnection c = open(fetchable(url));
        c.setRequestMethod("POST");
        c.setRequestProperty("Content-Type", contentType);
        c.setDoOutput(true);
        c.setFixedLengthStreamingMode(body.length);
        try (OutputStream out = c.getOutputStream()) {
            out.write(body);
        }
        return read(c, status, deadline);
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

    private static HttpURLConnection open(URL url) throws IOException {
        HttpURLConnection c = (HttpURLConnection) url.openConnection();
        c.setInstanceFollowRedirects(false); // get() follows them, to https only
        c.setUseCaches(false);
        c.setConnectTimeout(TIMEOUT_MS);
        c.setReadTimeout(TIMEOUT_MS);
        return c;
    }

    /** Sets {@code status[0]} and answers the whole body, once the answer has arrived. */
    private static byte[] read(HttpURLConnection c, int[] status, long deadline)
            throws IOException {
        int code = c.getResponseCode();
        if (code < 0) throw new IOException("the server's answer is not HTTP");
        status[0] = code;
        InputStream in = code >= 400 ? c.getErrorStream() : c.getInputStream();
        if (in == null) return new byte[0];
        try (InputStream body = in) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] chunk = new byte[16384];
            for (int n; (n = body.read(chunk)) != -1;) {
                if (out.size() + n > MAX_BODY) throw new IOException("answer larger than 16 MiB");
                if (System.nanoTime() > deadline) throw new IOException("timed out after 30 s");
                out.write(chunk, 0, n);
            }
            return out.toByteArray();
        }
    }
}
