// Shared main of every test executable: a private HOME and XDG folders per
// process, then the Qt application object the code under test expects.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#ifdef TREVALON_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

// Read by the address sanitizer when the tests are built with it (and
// ignored otherwise). Qt WebEngine frees some of its own objects through a
// base of another size and keeps some memory until the process ends; those
// reports are about the library, not about this program.
//
// The leak checker of clang 14 misreads the dynamic thread-local blocks of
// libraries loaded later (the image format plugins) on this C library and
// crashes at exit, so it does not follow them; the blocks themselves are then
// no leaks of ours.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:intercept_tls_get_addr=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:__tls_get_addr\n";
}

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trevalon-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray h = home.path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    setenv("XDG_DOCUMENTS_DIR", (h + "/Documents").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (h + "/.runtime").constData(), 1);
    for (const char *sub : {"/.config", "/.local/share", "/.cache", "/Documents", "/.runtime"})
        QDir().mkpath(QString::fromLocal8Bit(h + sub));
    QFile::setPermissions(QString::fromLocal8Bit(h + "/.runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Trevalon"));
    TestApplication::setOrganizationDomain(QStringLiteral("osmundsoft.com"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
