import com.yahoo.platform.yui.compressor.JavaScriptCompressor;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

import org.mozilla.javascript.ErrorReporter;
import org.mozilla.javascript.EvaluatorException;

/**
 * The request loop of the resident compressor.
 *
 * Protocol on standard input and output, all integers 4-byte big-endian: the
 * helper first writes the byte 'R' (ready) or 'S' (ready, but without the
 * faster parts: the compressor archive is not the build they were written
 * for, and large scripts take far longer); then each request is an id, a
 * length and that many bytes of UTF-8 script text. Requests are compressed on
 * several threads at once, and each answer names its request: a status byte,
 * the id, a length and that many bytes. The status is 'O' (the compressed
 * script in UTF-8), 'E' (the compressor rejected the script; a message
 * follows) or 'F' (the runtime ran out of memory or stack while others were
 * served: the script should be compressed on its own). End of input ends the
 * helper once the requests in hand are answered.
 *
 * Each script is compressed exactly as "java -jar yc --type js FILE" does it:
 * read as UTF-8, default options (no line breaks, names shortened, needless
 * semicolons dropped, optimisations on), and any error is a failure. The
 * compressor keeps its state in its own objects (the shared tables it reads
 * are filled once, when its class is loaded), so one runtime serves many
 * scripts at once.
 */
public final class ResidentCompressorWorker {
    private static final ErrorReporter REPORTER = new ErrorReporter() {
        public void warning(String message, String sourceName, int line, String lineSource, int lineOffset) {
        }

        public void error(String message, String sourceName, int line, String lineSource, int lineOffset) {
        }

        public EvaluatorException runtimeError(String message, String sourceName, int line, String lineSource,
                                               int lineOffset) {
            return new EvaluatorException(message);
        }
    };

    public static void serve(int threads, boolean faster) throws IOException, InterruptedException {
        DataInputStream in = new DataInputStream(new BufferedInputStream(new FileInputStream(FileDescriptor.in)));
        final DataOutputStream out =
            new DataOutputStream(new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 16));
        // Nothing the compressor might print may reach the answers.
        System.setOut(System.err);
        final AtomicInteger counter = new AtomicInteger();
        ExecutorService pool = Executors.newFixedThreadPool(Math.max(1, threads), new ThreadFactory() {
            public Thread newThread(Runnable r) {
                Thread t = new Thread(r, "compressor-" + counter.incrementAndGet());
                t.setDaemon(true);
                return t;
            }
        });
        out.writeByte(faster ? 'R' : 'S');
        out.flush();
        while (true) {
            final int id;
            final byte[] script;
            try {
                id = in.readInt();
                script = new byte[in.readInt()];
                in.readFully(script);
            } catch (EOFException end) {
                break;
            }
            pool.execute(new Runnable() {
                public void run() {
                    byte[] answer;
                    char status;
                    try {
                        answer = compress(script);
                        status = 'O';
                    } catch (VirtualMachineError full) {
                        // Out of memory or stack in a runtime shared with other
                        // scripts says nothing about this script: it is tried
                        // again on its own, and never kept as rejected.
                        answer = new byte[0];
                        status = 'F';
                    } catch (Throwable failure) {
                        answer = String.valueOf(failure).getBytes(StandardCharsets.UTF_8);
                        status = 'E';
                    }
                    try {
                        synchronized (out) {
                            out.writeByte(status);
                            out.writeInt(id);
                            out.writeInt(answer.length);
                            out.write(answer);
                            out.flush();
                        }
                    } catch (IOException gone) {
                        // The program has gone; the loop ends at the end of input.
                    }
                }
            });
        }
        pool.shutdown();
        pool.awaitTermination(1, TimeUnit.MINUTES);
    }

    public static void sample() throws IOException {
        String script = "(function (w) {\n  var list = [1, 2, 3], text = 'a' + \"b\";\n"
                        + "  function twice(x) { return x * 2; }\n"
                        + "  for (var i = 0; i < list.length; i++) { text += twice(list[i]); }\n"
                        + "  w.value = { text: text, re: /x+/g };\n})(window);\n";
        compress(script.getBytes(StandardCharsets.UTF_8));
    }

    private static byte[] compress(byte[] script) throws IOException {
        InputStreamReader reader = new InputStreamReader(new ByteArrayInputStream(script), StandardCharsets.UTF_8);
        JavaScriptCompressor compressor = new JavaScriptCompressor(reader, REPORTER);
        StringWriter result = new StringWriter();
        compressor.compress(result, -1, true, false, false, false);
        return result.toString().getBytes(StandardCharsets.UTF_8);
    }
}
