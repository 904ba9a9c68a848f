package com.yahoo.platform.yui.compressor;

import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashSet;
import java.util.Hashtable;
import java.util.List;

/**
 * A scope of the compressor (the script, or one function), with the names it
 * declares. The helper puts this class in place of the compressor's own one
 * when, and only when, the compressor's class is the very build this was made
 * against (see ResidentCompressor): every method behaves exactly as that one
 * does, and only the choice of short names is done differently.
 *
 * The compressor's own choice filters its candidate names (one, two, then
 * three letters) against a list of every name in use in the scope and those
 * around it, and takes each name off the front of a list: quadratic, which
 * costs seconds for a bundle whose outer function holds thousands of names,
 * and again for every function inside it. Here the names of each scope are a
 * set (an enclosing scope's made once, when its own names are settled), and
 * the candidates are filtered as they are taken. The names picked, and the
 * order in which the scope's identifiers get them (the order of its hash
 * table), are the same, so the output is byte for byte the same.
 */
class ScriptOrFnScope {
    private int braceNesting;
    private ScriptOrFnScope parentScope;
    private ArrayList subScopes;
    private Hashtable identifiers = new Hashtable();
    private Hashtable hints = new Hashtable();
    private boolean markedForMunging = true;
    private int varcount = 0;
    private HashSet settled;

    ScriptOrFnScope(int braceNesting, ScriptOrFnScope parentScope) {
        this.braceNesting = braceNesting;
        this.parentScope = parentScope;
        this.subScopes = new ArrayList();
        if (parentScope != null) {
            parentScope.subScopes.add(this);
        }
    }

    int getBraceNesting() {
        return braceNesting;
    }

    ScriptOrFnScope getParentScope() {
        return parentScope;
    }

    JavaScriptIdentifier declareIdentifier(String symbol) {
        JavaScriptIdentifier identifier = (JavaScriptIdentifier) identifiers.get(symbol);
        if (identifier == null) {
            identifier = new JavaScriptIdentifier(symbol, this);
            identifiers.put(symbol, identifier);
        }
        return identifier;
    }

    JavaScriptIdentifier getIdentifier(String symbol) {
        return (JavaScriptIdentifier) identifiers.get(symbol);
    }

    void addHint(String variableName, String variableType) {
        hints.put(variableName, variableType);
    }

    void preventMunging() {
        if (parentScope != null) {
            // The global scope's names are never shortened anyway.
            markedForMunging = false;
        }
    }

    int incrementVarCount() {
        varcount++;
        return varcount;
    }

    /** The names of this scope as they stand: a name already given its
     * short form counts by that form, any other by its own. */
    private HashSet currentValues() {
        HashSet result = new HashSet(identifiers.size() * 2 + 1);
        Enumeration elements = identifiers.elements();
        while (elements.hasMoreElements()) {
            JavaScriptIdentifier identifier = (JavaScriptIdentifier) elements.nextElement();
            String value = identifier.getMungedValue();
            result.add(value != null ? value : identifier.getValue());
        }
        return result;
    }

    /** The names of an enclosing scope, asked for by the scopes inside it
     * once its own names are chosen (they no longer change then). */
    private HashSet settledValues() {
        if (settled == null) {
            settled = currentValues();
        }
        return settled;
    }

    /** Whether a name is in use here (as the names of this scope stood when
     * own was taken) or in an enclosing scope. */
    private boolean inUse(Object name, HashSet own) {
        if (own.contains(name)) {
            return true;
        }
        for (ScriptOrFnScope scope = parentScope; scope != null; scope = scope.parentScope) {
            if (scope.settledValues().contains(name)) {
                return true;
            }
        }
        return false;
    }

    /** The candidate short names of one length, in their order. */
    private static List candidates(int length) {
        switch (length) {
        case 1:
            return JavaScriptCompressor.ones;
        case 2:
            return JavaScriptCompressor.twos;
        case 3:
            return JavaScriptCompressor.threes;
        default:
            throw new IllegalStateException("The YUI Compressor ran out of symbols. Aborting...");
        }
    }

    /** The place of the first candidate from index on that is not in use:
     * the candidates are filtered as they are taken, as a scope seldom needs
     * more than a few of them. */
    private int skipUsed(List candidates, HashSet own, int index) {
        while (index < candidates.size() && inUse(candidates.get(index), own)) {
            index++;
        }
        return index;
    }

    void munge() {
        if (!markedForMunging) {
            return;
        }
        // The global scope keeps its names.
        if (parentScope != null) {
            int length = 1;
            HashSet used = currentValues();
            List free = candidates(length);
            int next = skipUsed(free, used, 0);
            while (next == free.size()) {
                free = candidates(++length);
                next = skipUsed(free, used, 0);
            }
            Enumeration elements = identifiers.elements();
            while (elements.hasMoreElements()) {
                if (next == free.size()) {
                    // Names given in this scope so far count by their new
                    // form, the rest by their own, as the candidates of the
                    // next length are filtered.
                    free = candidates(++length);
                    used = currentValues();
                    next = skipUsed(free, used, 0);
                }
                JavaScriptIdentifier identifier = (JavaScriptIdentifier) elements.nextElement();
                String mungedValue;
                if (identifier.isMarkedForMunging()) {
                    if (next == free.size()) {
                        throw new IndexOutOfBoundsException("Index 0 out of bounds for length 0");
                    }
                    mungedValue = (String) free.get(next);
                    next = skipUsed(free, used, next + 1);
                } else {
                    mungedValue = identifier.getValue();
                }
                identifier.setMungedValue(mungedValue);
            }
        }
        for (int i = 0; i < subScopes.size(); i++) {
            ((ScriptOrFnScope) subScopes.get(i)).munge();
        }
    }
}
