// Reading settings on the hot path (the engine reads switches per page) and
// writing and reading a settings file of a realistic size.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportManager.h"
#include "core/TransportableValues.h"
#include "platform/XmlNode.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Puts the store into a known state before each benchmark: a reset, 60 switches alternating true
// and false (Rule_Switch_0 true, Rule_Switch_1 false), one named switch set to true, and ten
// folder items wrapped as transportable values in one array stored under the recent-items key.
void fillSettings()
{
    Preferences::ResetForTesting();
    for (int i = 0; i < 60; ++i)
        Preferences::SetBooleanValue(QStringLiteral("Rule_Switch_%1").arg(i), i % 2 == 0);
    Preferences::SetBooleanValue(PreferenceKeys::RemoveVBScriptComments, true);
    auto recent = std::make_shared<TransportableArray>();
    for (int i = 0; i < 10; ++i)
        recent->Append(std::make_shared<TransportableFolderItem>(FolderItem(QStringLiteral("/home/user/site%1").arg(i))));
    Preferences::SetObjectValue(PreferenceKeys::RecentItems, recent);
}

void BM_BooleanValue(benchmark::State &state)
{
    fillSettings();
    const QString key = QStringLiteral("Remove_VBscript_Comments");
    // Each iteration is a single lookup by name, with false passed as the second argument, after
    // the store was filled once before the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(Preferences::BooleanValue(key, false));
}
BENCHMARK(BM_BooleanValue);

void BM_SaveAndDecodeSettings(benchmark::State &state)
{
    fillSettings();
    const auto dict = Preferences::ObjectValue(PreferenceKeys::RecentItems);  // keep the map alive
    auto all = std::make_shared<TransportableDictionary>();
    for (int i = 0; i < 60; ++i)
        all->SetValue(QStringLiteral("Rule_Switch_%1").arg(i), std::make_shared<TransportableBoolean>(true));
    all->SetValue(PreferenceKeys::RecentItems, dict);
    // Building the dictionary stays outside the loop; each iteration serialises it to UTF-8 text,
    // parses that text with XmlNode and decodes the result, so the figure covers writing and
    // reading together.
    for (auto _ : state) {
        const QByteArray text = TransportManager::SaveUtf8(*all);
        benchmark::DoNotOptimize(TransportManager::DecodeTransportableItem(platform::XmlNode::parse(text)));
    }
}
BENCHMARK(BM_SaveAndDecodeSettings);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
