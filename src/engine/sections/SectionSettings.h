#pragma once

// The section optimiser's switches: which passes run on the scripts, style
// sheets and server code of a page, and whether JavaScript goes to the
// external compressor. Read once per page or per run.

namespace mConditions {

struct SectionSettings
{
    bool OptimizeJavascript = true;
    bool RemoveJSComments = true;
    bool OptimizeVBScript = true;
    bool RemoveVBScriptComments = true;
    bool OptimizeCSS = true;
    bool RemoveCSSComments = true;
    bool OptimizePHP = true;
    bool RemovePHPComments = true;
    // Hand JavaScript to the external compressor first (App::JavaInstalled).
    bool UseCompressor = false;

    // The eight switches as the settings hold them now (default on), and
    // whether Java and the compressor were found at start-up.
    static SectionSettings Current();
};

}  // namespace mConditions
