#pragma once

// A page and its optimised copy, each pictured by the web engine as the
// preview window pictures pages: the rendering tests compare the two.

#include "review/PageSnapshot.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>
#include <QVariant>
#include <QSignalSpy>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace testenv {

struct PicturedPair
{
    // prepare, when given, sets up each snapshot's page before it loads.
    PicturedPair(const QString &name, const QString &sourcePath, const QString &optimisedPath,
                 const std::function<void(PageSnapshot &)> &prepare = {})
        : name(name), sourceShot(&source, &PageSnapshot::Rendered), optimisedShot(&optimised, &PageSnapshot::Rendered)
    {
        if (prepare) {
            prepare(source);
            prepare(optimised);
        }
        source.Load(QUrl::fromLocalFile(sourcePath));
        optimised.Load(QUrl::fromLocalFile(optimisedPath));
    }

    bool pictured() const { return !sourceShot.isEmpty() && !optimisedShot.isEmpty(); }
    QImage before() const { return sourceShot.first().first().value<QImage>(); }
    QImage after() const { return optimisedShot.first().first().value<QImage>(); }

    QString name;
    PageSnapshot source, optimised;
    QSignalSpy sourceShot, optimisedShot;
};

using PicturedPairs = std::vector<std::unique_ptr<PicturedPair>>;

// Waits for every picture, however busy the machine.
inline bool waitForPictures(const PicturedPairs &pairs)
{
    return waitFor(
        [&] { return std::all_of(pairs.begin(), pairs.end(), [](const auto &p) { return p->pictured(); }); }, 240000);
}

inline bool waitForPictures(const PicturedPair &pair)
{
    return waitFor([&] { return pair.pictured(); }, 240000);
}

// The value of an expression in the pictured page's own script world.
inline QVariant pageValue(PageSnapshot &snapshot, const QString &expression)
{
    QVariant value;
    bool answered = false;
    snapshot.View()->page()->runJavaScript(expression, [&](const QVariant &v) {
        value = v;
        answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 120000)) << "the page never answered";
    return value;
}

// The text a pictured page shows, as the browser reads it out.
inline QString shownText(PageSnapshot &snapshot)
{
    return pageValue(snapshot, QStringLiteral("document.documentElement.innerText")).toString();
}

// Makes the page note the errors its scripts raise (an exception nobody
// catches, a promise rejected unhandled) from its very start; a preparation
// for PicturedPair. pageErrors reads them.
inline void noteScriptErrors(PageSnapshot &snapshot)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("note-script-errors"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(QStringLiteral(
        "window.__noted = [];"
        "window.addEventListener('error', function (e) { window.__noted.push(String(e.message)); });"
        "window.addEventListener('unhandledrejection', function (e) { window.__noted.push(String(e.reason)); });"));
    snapshot.View()->page()->scripts().insert(script);
}

inline QStringList pageErrors(PageSnapshot &snapshot)
{
    return pageValue(snapshot, QStringLiteral("window.__noted || []")).toStringList();
}

enum class Compare {
    Pictures,                 // pixels and size
    PicturesAndText,          // and the text the page shows
    PicturesTextAndErrors,    // and no script error the source does not raise (see noteScriptErrors)
};

// Waits for every picture, however busy the machine, then compares each
// optimised page with its source.
inline void expectSameAsSources(PicturedPairs &pairs, Compare what)
{
    ASSERT_TRUE(waitForPictures(pairs)) << "not every page was pictured";
    for (const auto &p : pairs) {
        const std::string name = p->name.toStdString();
        const QImage before = p->before();
        const QImage after = p->after();
        ASSERT_FALSE(before.isNull()) << name;
        EXPECT_EQ(after.size(), before.size()) << name;
        EXPECT_TRUE(after == before) << name << " looks other than its source";
        if (what == Compare::Pictures)
            continue;
        EXPECT_EQ(shownText(p->optimised).toStdString(), shownText(p->source).toStdString()) << name;
        if (what == Compare::PicturesAndText)
            continue;
        const QStringList sourceErrors = pageErrors(p->source);
        for (const QString &error : pageErrors(p->optimised))
            EXPECT_TRUE(sourceErrors.contains(error)) << name << " raises " << error.toStdString();
    }
}

}  // namespace testenv
