import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.net.URL;
import java.net.URLClassLoader;
import java.security.MessageDigest;
import java.util.HashMap;
import java.util.Map;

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
        // "--faster-parts ARCHIVE": compresses one small script and prints,
        // for each faster part, whether it is in effect in the classes as
        // loaded: how tests learn whether the archive is the build the parts
        // were written for, and that they are applied all or none.
        if (args.length == 2 && args[0].equals("--faster-parts")) {
            CompressorLoader loader = loaderFor(args[1]);
            loader.loadClass("ResidentCompressorWorker").getMethod("sample").invoke(null);
            for (String line : loader.partsInEffect()) {
                System.out.println(line);
            }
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
        CompressorLoader loader = loaderFor(args[0]);
        loader.loadClass("ResidentCompressorWorker").getMethod("serve", int.class, boolean.class)
            .invoke(null, threads, loader.faster());
    }

    private static CompressorLoader loaderFor(String compressorArchive) throws Exception {
        URL self = ResidentCompressor.class.getProtectionDomain().getCodeSource().getLocation();
        URL archive = new File(compressorArchive).toURI().toURL();
        URL[] path = new URL[] {self, archive};
        CompressorLoader loader = CompressorLoader.withFasterParts(path);
        if (loader == null || !loader.unshareTokenTexts()) {
            // All or none: a loader that has begun with some of them is
            // dropped for one that loads the archive as it is.
            loader = new CompressorLoader(path, null, null);
        }
        Thread.currentThread().setContextClassLoader(loader);
        return loader;
    }

    /**
     * Loads the compressor, with three changes that make it faster and leave
     * its output as it is: its scope class is replaced by one whose choice of
     * short names is not quadratic in the names of a scope (seconds for one
     * large bundle), its main class writes numbers through ResidentNumbers
     * (whole numbers without the long road), and its table of token texts is
     * no longer shared under one lock. They are made all together or not at
     * all, and only when every class they replace or rely on is byte for byte
     * the one they were written against; any other archive is loaded as it
     * is (the same answers, more slowly).
     */
    private static final class CompressorLoader extends URLClassLoader {
        private static final String SCOPE = "com.yahoo.platform.yui.compressor.ScriptOrFnScope";
        private static final String SCOPE_FILE = "com/yahoo/platform/yui/compressor/ScriptOrFnScope.class";
        private static final String COMPRESSOR = "com.yahoo.platform.yui.compressor.JavaScriptCompressor";
        private static final String COMPRESSOR_FILE = "com/yahoo/platform/yui/compressor/JavaScriptCompressor.class";
        /**
         * The class files of the build the faster parts were written for, by
         * SHA-256: the two they change, the identifiers the scope holds, and
         * the parser's number conversion, which whole numbers bypass and all
         * others still take.
         */
        private static final String[][] KNOWN = {
            {SCOPE_FILE, "7f1433ca7482f977c011df8853afab4025bbe82178215cb7fa57b970b27cb5cc"},
            {COMPRESSOR_FILE, "99daba11ecb87bf03977bc6611f4f05abe0815eb5a248fea29f70f835600ba1c"},
            {"com/yahoo/platform/yui/compressor/JavaScriptIdentifier.class",
             "caaf1c4119dde42e048d8cdc799596044217fea88e813a12d9adb034af098878"},
            {"org/mozilla/javascript/ScriptRuntime.class",
             "10ea90c340c76e47c5c42e1df6f1296e6f7d257564f983f2ed4f6923b7203900"},
            {"org/mozilla/javascript/DToA.class", "13156a5c48c2d7fe4f13f1df6a4fd50a66313838520f93001e6c13721aa74e15"},
        };

        static {
            registerAsParallelCapable();
        }

        /** The class files put in place of the archive's; null: none is. */
        private final byte[] fasterScope;
        private final byte[] fasterCompressor;

        CompressorLoader(URL[] path, byte[] fasterScope, byte[] fasterCompressor) {
            super(path, ClassLoader.getPlatformClassLoader());
            this.fasterScope = fasterScope;
            this.fasterCompressor = fasterCompressor;
        }

        /** A loader with the faster parts, or null when the archive is not their build. */
        static CompressorLoader withFasterParts(URL[] path) throws IOException {
            try (CompressorLoader plain = new CompressorLoader(path, null, null)) {
                for (String[] known : KNOWN) {
                    if (plain.knownOriginal(known[0], known[1]) == null) {
                        return null;
                    }
                }
                byte[] scope;
                try (InputStream in = ResidentCompressor.class.getResourceAsStream("/faster-scope.bytes")) {
                    scope = in == null ? null : in.readAllBytes();
                }
                byte[] compressor = null;
                try {
                    compressor = ClassFileRedirect.redirect(plain.knownOriginal(COMPRESSOR_FILE, KNOWN[1][1]),
                                                            "org/mozilla/javascript/ScriptRuntime", "numberToString",
                                                            "(DI)Ljava/lang/String;", "ResidentNumbers");
                } catch (RuntimeException malformed) {
                    // stays null
                }
                if (scope == null || compressor == null) {
                    return null;
                }
                return new CompressorLoader(path, scope, compressor);
            }
        }

        boolean faster() {
            return fasterScope != null;
        }

        @Override
        protected Class<?> findClass(String name) throws ClassNotFoundException {
            byte[] faster = null;
            if (SCOPE.equals(name)) {
                faster = fasterScope;
            } else if (COMPRESSOR.equals(name)) {
                faster = fasterCompressor;
            }
            if (faster != null) {
                return defineClass(name, faster, 0, faster.length);
            }
            return super.findClass(name);
        }

        /** The archive's class file, when it is the build given by digest. */
        private byte[] knownOriginal(String file, String digest) {
            try {
                URL original = findResource(file);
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
                return digest.equals(hex.toString()) ? bytes : null;
            } catch (IOException | java.security.NoSuchAlgorithmException unreadable) {
                return null;
            }
        }

        /**
         * The compressor looks up the text of every token it reads and writes
         * in one table shared by all compressions, a synchronized Hashtable:
         * with several scripts at once the threads queue for it at every
         * token, and eight threads got no more done than one. In the known
         * build the table is filled while its class is initialised and only
         * read afterwards, so it is swapped for an unsynchronized copy with
         * the same entries before any script is compressed. False when that
         * cannot be done.
         */
        boolean unshareTokenTexts() {
            try {
                Field table = Class.forName(COMPRESSOR, true, this).getDeclaredField("literals");
                Field unsafeField = sun.misc.Unsafe.class.getDeclaredField("theUnsafe");
                unsafeField.setAccessible(true);
                sun.misc.Unsafe unsafe = (sun.misc.Unsafe) unsafeField.get(null);
                Object base = unsafe.staticFieldBase(table);
                long offset = unsafe.staticFieldOffset(table);
                Map shared = (Map) unsafe.getObjectVolatile(base, offset);
                synchronized (shared) {
                    unsafe.putObjectVolatile(base, offset, new HashMap(shared));
                }
                return true;
            } catch (Throwable unavailable) {
                return false;
            }
        }

        /** Each faster part with "on" or "off", as the loaded classes show it. */
        String[] partsInEffect() throws Exception {
            Class<?> scope = Class.forName(SCOPE, false, this);
            boolean setsOfNames = false;
            try {
                scope.getDeclaredField("settled");
                setsOfNames = true;
            } catch (NoSuchFieldException original) {
                // the compressor's own class
            }
            // Loaded by this loader only when the compressor's class calls it.
            boolean numbers = findLoadedClass("ResidentNumbers") != null;
            Field table = Class.forName(COMPRESSOR, false, this).getDeclaredField("literals");
            table.setAccessible(true);
            boolean unshared = table.get(null) instanceof HashMap;
            return new String[] {"scope-names " + (setsOfNames ? "on" : "off"),
                                 "number-writing " + (numbers ? "on" : "off"),
                                 "token-table " + (unshared ? "on" : "off")};
        }
    }

    /**
     * Points the calls of a class to one static method at a method of the
     * same name and type in another class: two constants are added to the end
     * of the class's constant pool (the other class's name and the class),
     * and the method's reference is made to name that class. Nothing else of
     * the class changes, so every other constant keeps its number.
     */
    static final class ClassFileRedirect {
        static byte[] redirect(byte[] cls, String owner, String method, String type, String newOwner)
            throws IOException {
            java.nio.ByteBuffer in = java.nio.ByteBuffer.wrap(cls);
            if (in.getInt() != 0xCAFEBABE) {
                return null;
            }
            in.getShort();  // minor version
            in.getShort();  // major version
            int count = in.getShort() & 0xFFFF;
            int[] tag = new int[count];
            int[] offset = new int[count];  // of each entry's body
            for (int i = 1; i < count; i++) {
                tag[i] = in.get() & 0xFF;
                offset[i] = in.position();
                switch (tag[i]) {
                case 1:  // UTF-8
                    in.position(in.position() + 2 + (in.getShort(in.position()) & 0xFFFF));
                    break;
                case 3: case 4: case 9: case 10: case 11: case 12: case 17: case 18:
                    in.position(in.position() + 4);
                    break;
                case 5: case 6:  // eight bytes and two numbers
                    in.position(in.position() + 8);
                    i++;
                    break;
                case 7: case 8: case 16: case 19: case 20:
                    in.position(in.position() + 2);
                    break;
                case 15:
                    in.position(in.position() + 3);
                    break;
                default:
                    return null;
                }
            }
            int poolEnd = in.position();
            int target = 0;
            for (int i = 1; i < count; i++) {
                if (tag[i] != 10) {
                    continue;
                }
                int classIndex = in.getShort(offset[i]) & 0xFFFF;
                int nameAndType = in.getShort(offset[i] + 2) & 0xFFFF;
                if (tag[classIndex] != 7 || tag[nameAndType] != 12) {
                    continue;
                }
                String className = utf8(cls, in, offset, in.getShort(offset[classIndex]) & 0xFFFF);
                String name = utf8(cls, in, offset, in.getShort(offset[nameAndType]) & 0xFFFF);
                String descriptor = utf8(cls, in, offset, in.getShort(offset[nameAndType] + 2) & 0xFFFF);
                if (owner.equals(className) && method.equals(name) && type.equals(descriptor)) {
                    if (target != 0) {
                        return null;  // one reference is expected
                    }
                    target = i;
                }
            }
            if (target == 0 || count + 2 > 0xFFFF) {
                return null;
            }
            ByteArrayOutputStream bytes = new ByteArrayOutputStream(cls.length + 64);
            DataOutputStream out = new DataOutputStream(bytes);
            out.write(cls, 0, 8);
            out.writeShort(count + 2);
            int body = 10;
            // The pool up to the reference's class number, the new number, the rest.
            out.write(cls, body, offset[target] - body);
            out.writeShort(count + 1);
            out.write(cls, offset[target] + 2, poolEnd - (offset[target] + 2));
            out.writeByte(1);
            out.writeUTF(newOwner);
            out.writeByte(7);
            out.writeShort(count);
            out.write(cls, poolEnd, cls.length - poolEnd);
            out.flush();
            return bytes.toByteArray();
        }

        private static String utf8(byte[] cls, java.nio.ByteBuffer in, int[] offset, int index) throws IOException {
            int at = offset[index];
            int length = in.getShort(at) & 0xFFFF;
            return new java.io.DataInputStream(new java.io.ByteArrayInputStream(cls, at, 2 + length)).readUTF();
        }
    }
}
