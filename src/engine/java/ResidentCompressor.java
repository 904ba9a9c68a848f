import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.security.MessageDigest;

/**
 * Starts the resident JavaScript compressor: one Java runtime that compresses
 * script after script for the program, instead of one runtime per script.
 *
 * The arguments are the compressor archive and, optionally, how many scripts
 * to compress at once (one when not given). Like the archive's own start-up
 * class, this loads the compressor (with the JavaScript parser it carries) in a
 * class loader of its own, so no other copy of the parser can take its place,
 * and whatever characters the archive's path holds do not matter.
 */
public final class ResidentCompressor {
    public static void main(String[] args) throws Exception {
        // "--sample ARCHIVE": compresses one small script and ends; the build
        // runs this to record the classes a compression loads (the class-data
        // archive that cuts the helper's start).
        if (args.length == 2 && args[0].equals("--sample")) {
            loaderFor(args[1]).loadClass("ResidentCompressorWorker").getMethod("sample").invoke(null);
            return;
        }
        if (args.length < 1 || args.length > 2) {
            System.err.println("usage: ResidentCompressor <compressor archive> [threads]");
            System.exit(64);
        }
        int threads = 1;
        if (args.length == 2) {
            try {
                threads = Integer.parseInt(args[1]);
            } catch (NumberFormatException bad) {
                System.err.println("usage: ResidentCompressor <compressor archive> [threads]");
                System.exit(64);
            }
        }
        loaderFor(args[0]).loadClass("ResidentCompressorWorker").getMethod("serve", int.class).invoke(null, threads);
    }

    private static URLClassLoader loaderFor(String compressorArchive) throws Exception {
        URL self = ResidentCompressor.class.getProtectionDomain().getCodeSource().getLocation();
        URL archive = new File(compressorArchive).toURI().toURL();
        URLClassLoader loader = new CompressorLoader(new URL[] {self, archive});
        Thread.currentThread().setContextClassLoader(loader);
        return loader;
    }

    /**
     * Loads the compressor, with one class of it replaced: its scope, whose
     * choice of short names is quadratic in the names of a scope (seconds for
     * one large bundle). The replacement gives the same names in the same
     * order; it is used only when the archive's class is byte for byte the
     * one it was written against, and any other archive is left as it is.
     */
    private static final class CompressorLoader extends URLClassLoader {
        private static final String SCOPE = "com.yahoo.platform.yui.compressor.ScriptOrFnScope";
        private static final String SCOPE_FILE = "com/yahoo/platform/yui/compressor/ScriptOrFnScope.class";
        private static final String KNOWN_SCOPE_SHA256 =
            "7f1433ca7482f977c011df8853afab4025bbe82178215cb7fa57b970b27cb5cc";

        static {
            registerAsParallelCapable();
        }

        CompressorLoader(URL[] path) {
            super(path, ClassLoader.getPlatformClassLoader());
        }

        @Override
        protected Class<?> findClass(String name) throws ClassNotFoundException {
            if (SCOPE.equals(name)) {
                byte[] faster = fasterScope();
                if (faster != null) {
                    return defineClass(name, faster, 0, faster.length);
                }
            }
            return super.findClass(name);
        }

        private byte[] fasterScope() {
            try {
                URL original = findResource(SCOPE_FILE);
                if (original == null) {
                    return null;
                }
                byte[] bytes;
                try (InputStream in = original.openStream()) {
                    bytes = in.readAllBytes();
                }
                StringBuilder hex = new StringBuilder();
                for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) {
                    hex.append(String.format("%02x", b));
                }
                if (!KNOWN_SCOPE_SHA256.equals(hex.toString())) {
                    return null;
                }
                try (InputStream in = ResidentCompressor.class.getResourceAsStream("/faster-scope.bytes")) {
                    return in == null ? null : in.readAllBytes();
                }
            } catch (IOException | java.security.NoSuchAlgorithmException unreadable) {
                return null;
            }
        }
    }
}
