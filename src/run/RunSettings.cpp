/*
 * Fills a RunSettings from the stored preferences, each with its default when nothing is stored.
 * It copies the file filter rules, looks for optipng once when PNG optimisation is on, and sets
 * the file-type lookup.
 */
#include "run/RunTypes.h"

#include "core/FileFilter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"
#include "engine/FileKinds.h"
#include "run/PNGVollard.h"

RunSettings RunSettings::FromPreferences()
{
    RunSettings s;
    s.onlyOptimizedFiles = Preferences::BooleanValue(PreferenceKeys::OnlyOptimizedFiles, true);
    s.checkHtmlErrors = Preferences::BooleanValue(PreferenceKeys::CheckHtmlErrors, false);
    s.optimizePNG = Preferences::BooleanValue(PreferenceKeys::OptimizePNG, true);
    s.convertPNGToJPEG = Preferences::BooleanValue(PreferenceKeys::ConvertPNGToJPEG, true);
    s.jpegQuality = Preferences::IntegerValue(PreferenceKeys::JPEGCompressionPercentage, 70);
    s.optimizeJPEG = Preferences::BooleanValue(PreferenceKeys::OptimizeJPEG, true);

    // A stored list that is missing or not an array gives a run with no filters.
    const std::shared_ptr<TransportableItem> stored = Preferences::ObjectValue(PreferenceKeys::FileFilters);
    if (stored && stored->Type() == TransportableType::Array) {
        const auto &array = static_cast<const TransportableArray &>(*stored);
        for (int i = 0; i < array.Count(); ++i) {
            const auto item = array.Item(i);
            // Only rules count; anything else in a hand-edited list is passed over.
            if (const auto *filter = dynamic_cast<const FileFilter *>(item.get()))
                s.filters.push_back(std::make_shared<const FileFilter>(*filter));
        }
    }

    // Looked for once per run, and the user told once, not once per picture.
    if (s.optimizePNG)
        s.optipngPath = PNGVollard::Locate(true);
    // File kinds are worked out from the extension by mConditions::GetFileType whenever the run
    // asks, not when the settings are read.
    s.fileType = [](const QString &extension) { return mConditions::GetFileType(extension); };
    return s;
}
