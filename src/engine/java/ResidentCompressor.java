import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;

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
        URLClassLoader loader = new URLClassLoader(new URL[] {self, archive}, ClassLoader.getPlatformClassLoader());
        Thread.currentThread().setContextClassLoader(loader);
        return loader;
    }
}
