import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Starts the resident JavaScript compressor: one Java runtime that compresses
 * script after script for the program, instead of one runtime per script.
 *
 * The only argument is the compressor archive. Like the archive's own start-up
 * class, this loads the compressor (with the JavaScript parser it carries) in a
 * class loader of its own, so no other copy of the parser can take its place,
 * and whatever characters the archive's path holds do not matter.
 */
public final class ResidentCompressor {
    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: ResidentCompressor <compressor archive>");
            System.exit(64);
        }
        URL self = ResidentCompressor.class.getProtectionDomain().getCodeSource().getLocation();
        URL archive = new File(args[0]).toURI().toURL();
        URLClassLoader loader = new URLClassLoader(new URL[] {self, archive}, ClassLoader.getPlatformClassLoader());
        Thread.currentThread().setContextClassLoader(loader);
        loader.loadClass("ResidentCompressorWorker").getMethod("serve").invoke(null);
    }
}
