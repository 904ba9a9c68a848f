// 100 000 tags through the tag reader, the switched-on built-in rules and the
// tag writer, the way a page optimiser handles every tag of a page.
#include "core/Preferences.h"
#include "engine/markup/HTMLParse.h"
#include "engine/rules/mConditions.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace {

// Twenty tags cycled by index: quoted, unquoted and bare attributes, a comment, a self-closing
// tag, a ">" inside a quoted value and JSON inside single quotes, so in a 100 000-tag run each one
// is read 5 000 times.
const QStringList &sampleTags()
{
    static const QStringList tags = {
        QStringLiteral("<a href=\"docs/index.html\" class=\"nav-link\" title=\"Read the guide\">"),
        QStringLiteral("</a>"),
        QStringLiteral("<img src=\"images/logo.png\" alt=\"\" width=\"120\" height=\"40\">"),
        QStringLiteral("<p class=\"intro text-muted\">"),
        QStringLiteral("</p>"),
        QStringLiteral("<div id=\"main\" style=\"margin: 0 auto; color: #FFFFFF\">"),
        QStringLiteral("</div>"),
        QStringLiteral("<input type=\"checkbox\" name=\"opt\" checked disabled>"),
        QStringLiteral("<meta name=\"generator\" content=\"Site Builder 4.2\">"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"),
        QStringLiteral("<strong>"),
        QStringLiteral("</strong>"),
        QStringLiteral("<!-- navigation starts here -->"),
        QStringLiteral("<td bgcolor=\"#FF0000\" nowrap width=5>"),
        QStringLiteral("<span onclick=\"return a > b\" data-x='{\"k\": 1}'>"),
        QStringLiteral("<br/>"),
        QStringLiteral("<li>"),
        QStringLiteral("</li>"),
        QStringLiteral("<link rel=\"stylesheet\" href=\"css/site.css\" type=\"text/css\" media=\"all\">"),
        QStringLiteral("<script type=\"text/javascript\" src=\"js/app.js\" async>"),
    };
    return tags;
}

void BM_TagsThroughRules(benchmark::State &state)
{
    Preferences::TestSetup();
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
    const QStringList &tags = sampleTags();
    const int count = static_cast<int>(state.range(0));
    int64_t bytes = 0;
    // Input bytes are counted as two per character, the UTF-16 size of the tag texts, summed once
    // before timing.
    for (int i = 0; i < count; ++i)
        bytes += tags[i % tags.size()].size() * 2;

    for (auto _ : state) {
        // Once per page: which rules are on and how tags are written.
        const mConditions::RuleSnapshot rules = mConditions::TakeRuleSnapshot();
        qsizetype written = 0;
        for (int i = 0; i < count; ++i) {
            const QString &text = tags[i % tags.size()];
            // A fresh reader per tag, whose parsed attributes are then handed to each rule.
            HTMLParse tag;
            HTMLParse::Attributes attrs = tag.ParseTag(text);
            QString current = text;
            bool changed = false;
            // Rules run in snapshot order; a remove or raw-section code empties the text and stops
            // the chain, while the three rewrite codes make newTag the text the next rule
            // receives; any other code leaves the text as it was.
            for (ParseCondition *rule : rules.Active) {
                QString newTag;
                const int32_t code = rule->DoAction(tag, attrs, current, newTag, false, rules.Context);
                if (code == ActionCode::RemoveTag || code == ActionCode::RawSection) {
                    changed = true;
                    current.clear();
                    break;
                }
                if (code == ActionCode::AttributeRemoved || code == ActionCode::TagRewritten ||
                    code == ActionCode::ValueReplaced) {
                    changed = true;
                    current = newTag;
                }
            }
            // A tag that no rule changed is written again from its parsed attributes with the
            // snapshot's writer, so every tag pays for either a rule's output or a rewrite.
            if (!changed)
                current = mConditions::RecreateTag(tag, attrs, tag.ActualTagName, false, rules.Context.Writer);
            // Summing output sizes gives DoNotOptimize one value that depends on every tag.
            written += current.size();
        }
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_TagsThroughRules)->Arg(100000)->Unit(benchmark::kMillisecond);

// Measures the reader alone: no rules, no writer, and the attribute counts summed so the parses
// are kept.
void BM_ReadTagOnly(benchmark::State &state)
{
    const QStringList &tags = sampleTags();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int attributes = 0;
        for (int i = 0; i < count; ++i) {
            HTMLParse tag;
            attributes += tag.ParseTag(tags[i % tags.size()]).count();
        }
        benchmark::DoNotOptimize(attributes);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadTagOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FindTagEnd(benchmark::State &state)
{
    QString page;
    const QStringList &tags = sampleTags();
    // A page of 5 000 tags, each followed by "text ", so the search walks from every "<" to its
    // tag's end and on to the next "<".
    for (int i = 0; i < 5000; ++i)
        page += tags[i % tags.size()] + QStringLiteral("text ");
    for (auto _ : state) {
        qsizetype pos = page.indexOf(u'<');
        int found = 0;
        while (pos >= 0) {
            const qsizetype end = HTMLParse::FindTagEnd(page, pos);
            // A negative end stops the walk, so tags after the first unfound end are not counted.
            if (end < 0)
                break;
            ++found;
            pos = page.indexOf(u'<', end + 1);
        }
        benchmark::DoNotOptimize(found);
    }
    // Bytes again as two per character of the whole page.
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_FindTagEnd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
