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

import org.mozilla.javascript.ErrorReporter;
import org.mozilla.javascript.EvaluatorException;

/**
 * The request loop of the resident compressor.
 *
 * Protocol on standard input and output, all lengths as 4-byte big-endian
 * integers: the helper first writes the byte 'R' (ready); then, for each
 * request (a length and that many bytes of UTF-8 script text) it answers 'O',
 * a length and the compressed script in UTF-8, or 'E', a length and a message.
 * End of input ends the helper.
 *
 * Each script is compressed exactly as "java -jar yc --type js FILE" does it:
 * read as UTF-8, default options (no line breaks, names shortened, needless
 * semicolons dropped, optimisations on), and any error is a failure.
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

    public static void serve() throws IOException {
        DataInputStream in = new DataInputStream(new BufferedInputStream(new FileInputStream(FileDescriptor.in)));
        DataOutputStream out =
            new DataOutputStream(new BufferedOutputStream(new FileOutputStream(FileDescriptor.out)));
        // Nothing the compressor might print may reach the answers.
        System.setOut(System.err);
        out.writeByte('R');
        out.flush();
        while (true) {
            int length;
            try {
                length = in.readInt();
            } catch (EOFException end) {
                return;
            }
            byte[] script = new byte[length];
            in.readFully(script);
            byte[] answer;
            char status;
            try {
                answer = compress(script);
                status = 'O';
            } catch (Throwable failure) {
                answer = String.valueOf(failure).getBytes(StandardCharsets.UTF_8);
                status = 'E';
            }
            out.writeByte(status);
            out.writeInt(answer.length);
            out.write(answer);
            out.flush();
        }
    }

    private static byte[] compress(byte[] script) throws IOException {
        InputStreamReader reader = new InputStreamReader(new ByteArrayInputStream(script), StandardCharsets.UTF_8);
        JavaScriptCompressor compressor = new JavaScriptCompressor(reader, REPORTER);
        StringWriter result = new StringWriter();
        compressor.compress(result, -1, true, false, false, false);
        return result.toString().getBytes(StandardCharsets.UTF_8);
    }
}
