/*
 * Reads each switch from the preferences with true as its fallback when unset. The compressor flag
 * is taken from the application's JavaInstalled state, not from a preference.
 */
#include "engine/sections/SectionSettings.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

namespace mConditions {

SectionSettings SectionSettings::Current()
{
    SectionSettings s;
    s.OptimizeJavascript = Preferences::BooleanValue(PreferenceKeys::OptimizeJavascript, true);
    s.RemoveJSComments = Preferences::BooleanValue(PreferenceKeys::RemoveJSComments, true);
    s.OptimizeVBScript = Preferences::BooleanValue(PreferenceKeys::OptimizeVBScript, true);
    s.RemoveVBScriptComments = Preferences::BooleanValue(PreferenceKeys::RemoveVBScriptComments, true);
    s.OptimizeCSS = Preferences::BooleanValue(PreferenceKeys::OptimizeCSS, true);
    s.RemoveCSSComments = Preferences::BooleanValue(PreferenceKeys::RemoveCSSComments, true);
    s.OptimizePHP = Preferences::BooleanValue(PreferenceKeys::OptimizePHP, true);
    s.RemovePHPComments = Preferences::BooleanValue(PreferenceKeys::RemovePHPComments, true);
    // UseCompressor cannot be switched on by preference: it follows JavaInstalled, so where that
    // is false JavaScript never goes to the compressor.
    s.UseCompressor = App::instance().JavaInstalled;
    return s;
}

}  // namespace mConditions

