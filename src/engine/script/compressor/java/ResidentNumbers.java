import org.mozilla.javascript.ScriptRuntime;

/**
 * How the resident compressor writes a number of the script. The compressor
 * reads every number literal as a double and writes it back through the
 * parser's general conversion, which takes the long road of a shortest
 * decimal expansion even for whole numbers: over a quarter of the time of a
 * search index made of number lists. A whole number below 10^15 is written as
 * its digits, which is what that conversion gives for it (checked on tens of
 * millions of values); anything else still goes through it.
 */
public final class ResidentNumbers {
    private static final double WHOLE_BELOW = 1e15;

    private ResidentNumbers() {
    }

    public static String numberToString(double value, int base) {
        if (base == 10 && Math.abs(value) < WHOLE_BELOW) {
            long whole = (long) value;
            if (whole == value) {
                return Long.toString(whole);
            }
        }
        return ScriptRuntime.numberToString(value, base);
    }
}
