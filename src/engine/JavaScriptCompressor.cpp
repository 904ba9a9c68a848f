#include "engine/JavaScriptCompressor.h"

struct JavaScriptCompressor::Impl
{
    Setup setup;
};

namespace mConditions {
bool OptimizeJSUsingYUI(const QString &text, QString &out)
{
    return false;
}
}  // namespace mConditions

JavaScriptCompressor &JavaScriptCompressor::shared()
{
    static JavaScriptCompressor instance;
    return instance;
}
JavaScriptCompressor::JavaScriptCompressor() : d(std::make_unique<Impl>()) {}
JavaScriptCompressor::JavaScriptCompressor(const Setup &setup) : d(std::make_unique<Impl>()) { d->setup = setup; }
JavaScriptCompressor::~JavaScriptCompressor() = default;
void JavaScriptCompressor::configure(const Setup &setup) { d->setup = setup; }
JavaScriptCompressor::Setup JavaScriptCompressor::setup() const { return d->setup; }
JavaScriptCompressor::Setup JavaScriptCompressor::DefaultSetup() { return {}; }
JavaScriptCompressor::Result JavaScriptCompressor::compress(const QString &) { return {}; }
void JavaScriptCompressor::ClearCache() {}
void JavaScriptCompressor::Shutdown() {}
int JavaScriptCompressor::helperCalls() const { return 0; }
int JavaScriptCompressor::processCalls() const { return 0; }
