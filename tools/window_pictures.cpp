// The pictures of the program's windows that the README shows, taken from the real Linux program
// on the built-in simulated machine: its own start (RunController, what main() runs once Qt is
// up) on Qt's offscreen platform, worked from outside as a user would (a pick in the device list,
// a click on Test), each window grabbed with QWidget::grab once it is shown and idle.
//
//   halvorn-window-pictures --write=DIR               makes the pictures in DIR
//   halvorn-window-pictures --check=DIR [--fresh=DIR] compares them with those in DIR
//
// --check ends with 1 when a picture is missing or differs by a pixel (the fresh one goes to
// --fresh's folder), and with 77 (skipped) when this host cannot take them or renders with
// another Qt, style or font than the committed pictures were made with: such pictures differ
// without the program having changed.
#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QPushButton>
#include <QStyle>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/qt/ControllerProgram.h"
#include "platform/qt/MachineLockFile.h"
#include "platform/qt/QtBusy.h"
#include "platform/qt/QtProcessServices.h"
#include "res/ControlIds.h"
#include "res/DialogTemplates.h"

namespace {

constexpr int kDiffers = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;
constexpr int kSkipped = 77;  // ctest's SKIP_RETURN_CODE for this test

constexpr const char* kRefresh = "cmake --build --preset debug --target screenshots";
constexpr const char* kRenderingKey = "Rendering";

void Say(const QString& text) { std::fprintf(stderr, "halvorn-window-pictures: %s\n", qPrintable(text)); }

// What decides the pixels besides the program: the same program draws other pixels on another.
QString RenderingOf(const QWidget& window) {
    const QFontInfo font(window.font());
    return QStringLiteral("Qt %1, style %2, font %3 %4 pt, %5 dpi, pixel ratio %6")
        .arg(QString::fromLatin1(qVersion()), window.style()->name(), font.family())
        .arg(font.pointSizeF())
        .arg(window.logicalDpiX())
        .arg(window.devicePixelRatioF());
}

// The user's part while a modal run blocks: each step waits for the innermost window it names to
// be on screen with no operation running, then acts on it.
class Photographer {
public:
    using Action = std::function<void(QWidget*)>;

    Photographer(qtfront::BusyState& busy, std::map<QString, QImage>& pictures) : busy_(busy), pictures_(pictures) {}

    Photographer& When(int templateId, QString what, Action action) {
        steps_.push_back({QStringLiteral("dlg%1").arg(templateId), std::move(what), std::move(action)});
        return *this;
    }
    Photographer& Grab(int templateId, const QString& file) {
        return When(templateId, QStringLiteral("to take ") + file, [this, file](QWidget* window) {
            QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            picture.setText(QString::fromLatin1(kRenderingKey), RenderingOf(*window));
            pictures_[file] = picture;
        });
    }

    void Start() {
        clock_.start();
        QTimer::singleShot(0, &context_, [this] { Poll(); });
    }
    bool Done() const { return steps_.empty(); }
    const QString& GaveUpOn() const { return gaveUpOn_; }

private:
    struct Step {
        QString dialog;
        QString what;
        Action action;
    };
    static constexpr qint64 kPatienceMs = 30000;

    void Poll() {
        if (steps_.empty()) return;
        // Scheduled first: an action that opens a nested modal run keeps the steps going.
        QTimer::singleShot(10, &context_, [this] { Poll(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (clock_.elapsed() > kPatienceMs) {
            if (gaveUpOn_.isEmpty()) gaveUpOn_ = steps_.front().what;
            if (modal) modal->close();
            return;
        }
        if (!modal || !modal->isVisible() || modal->objectName() != steps_.front().dialog) return;
        if (busy_.IsBusy() || QApplication::activePopupWidget()) return;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        clock_.restart();
        step.action(modal);
    }

    qtfront::BusyState& busy_;
    std::map<QString, QImage>& pictures_;
    QObject context_;
    std::deque<Step> steps_;
    QElapsedTimer clock_;
    QString gaveUpOn_;
};

QWidget* Control(QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

// Opens the list and clicks the entry, as a user does.
void Pick(QWidget* dialog, int entry) {
    auto* list = qobject_cast<QComboBox*>(Control(dialog, ctl::kDeviceList));
    if (!list) return;
    list->showPopup();
    QAbstractItemView* view = list->view();
    const QRect item = view->visualRect(view->model()->index(entry, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
}

void Click(QWidget* dialog, int id) {
    if (QWidget* button = Control(dialog, id)) QTest::mouseClick(button, Qt::LeftButton);
}

void PressEsc(QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); }

// One start of the program with these arguments, the photographer playing the user.
bool RunProgram(const QStringList& arguments, const QString& sessionDirectory,
                const std::function<void(Photographer&)>& script, std::map<QString, QImage>& pictures) {
    qtfront::BusyState busy;
    qtfront::QtProcessServices services(busy, sessionDirectory);
    qtfront::QtSleeper sleeper(busy);
    Photographer photographer(busy, pictures);
    script(photographer);
    photographer.Start();
    qtfront::RunController(arguments, services, sleeper, busy);
    if (!photographer.GaveUpOn().isEmpty()) {
        Say(QStringLiteral("gave up waiting %1 with %2").arg(photographer.GaveUpOn(), arguments.join(u' ')));
        return false;
    }
    if (!photographer.Done()) {
        Say(QStringLiteral("the program ended before its pictures were taken (%1)").arg(arguments.join(u' ')));
        return false;
    }
    return true;
}

// The default machine lists the RTX 3080 Ti at its regulators first and the RTX 2080 Ti third.
constexpr int kRtx2080TiEntry = 2;

bool TakePictures(const QString& sessionDirectory, std::map<QString, QImage>& pictures) {
    const int controller = res::ControllerDialog().id;
    const int test = res::TestDialog().id;
    return RunProgram({QStringLiteral("--simulate")}, sessionDirectory,
                      [&](Photographer& p) {
                          p.Grab(controller, QStringLiteral("controller-window.png"))
                              .When(controller, QStringLiteral("to pick the RTX 2080 Ti"),
                                    [](QWidget* window) { Pick(window, kRtx2080TiEntry); })
                              .Grab(controller, QStringLiteral("controller-window-rtx2080ti.png"))
                              .When(controller, QStringLiteral("to close the window"), PressEsc);
                      },
                      pictures) &&
           RunProgram({QStringLiteral("--simulate"), QStringLiteral("internalTest")}, sessionDirectory,
                      [&](Photographer& p) {
                          p.When(controller, QStringLiteral("to click Test"),
                                 [](QWidget* window) { Click(window, ctl::kTest); })
                              .Grab(test, QStringLiteral("internal-test-window.png"))
                              .When(test, QStringLiteral("to close the Internal Test window"), PressEsc)
                              .When(controller, QStringLiteral("to close the window"), PressEsc);
                      },
                      pictures);
}

// How the fresh picture differs from the committed one; empty when it does not.
QString Difference(const QImage& fresh, const QImage& committed) {
    if (fresh.size() != committed.size())
        return QStringLiteral("is %1x%2 pixels, the program now shows %3x%4")
            .arg(committed.width())
            .arg(committed.height())
            .arg(fresh.width())
            .arg(fresh.height());
    const QImage old = committed.convertToFormat(QImage::Format_ARGB32);
    long long differing = 0;
    QRect where;
    for (int y = 0; y < fresh.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(old.constScanLine(y));
        for (int x = 0; x < fresh.width(); ++x) {
            if (a[x] == b[x]) continue;
            ++differing;
            where |= QRect(x, y, 1, 1);
        }
    }
    if (differing == 0) return {};
    return QStringLiteral("differs from what the program now shows in %1 pixels, within x %2..%3, y %4..%5")
        .arg(differing)
        .arg(where.left())
        .arg(where.right())
        .arg(where.top())
        .arg(where.bottom());
}

int Write(const std::map<QString, QImage>& pictures, const QString& folder) {
    if (!QDir().mkpath(folder)) {
        Say(QStringLiteral("cannot create %1").arg(folder));
        return kFailed;
    }
    for (const auto& [file, picture] : pictures) {
        const QString path = QDir(folder).filePath(file);
        if (!picture.save(path, "PNG")) {
            Say(QStringLiteral("cannot write %1").arg(path));
            return kFailed;
        }
        std::printf("%s (%dx%d)\n", qPrintable(QDir::cleanPath(path)), picture.width(), picture.height());
    }
    return 0;
}

int Check(const std::map<QString, QImage>& pictures, const QString& folder, const QString& freshFolder) {
    int status = 0;
    QStringList otherRendering;
    for (const auto& [file, picture] : pictures) {
        const QString path = QDir::cleanPath(QDir(folder).filePath(file));
        QImage committed;
        QString problem;
        if (!QFileInfo::exists(path)) problem = QStringLiteral("is missing");
        else if (!committed.load(path)) problem = QStringLiteral("cannot be read as a picture");
        else if (committed.text(QString::fromLatin1(kRenderingKey)).isEmpty())
            problem = QStringLiteral("was not made by this program (it says nothing of its rendering)");
        else if (committed.text(QString::fromLatin1(kRenderingKey)) != picture.text(QString::fromLatin1(kRenderingKey))) {
            otherRendering << QStringLiteral("%1 was made with %2; this host renders with %3")
                                  .arg(path, committed.text(QString::fromLatin1(kRenderingKey)),
                                       picture.text(QString::fromLatin1(kRenderingKey)));
            continue;
        } else {
            problem = Difference(picture, committed);
        }
        if (problem.isEmpty()) {
            std::printf("%s: as the program shows it\n", qPrintable(path));
            continue;
        }
        status = kDiffers;
        QString fresh;
        if (!freshFolder.isEmpty() && QDir().mkpath(freshFolder)) {
            fresh = QDir(freshFolder).filePath(file);
            if (!picture.save(fresh, "PNG")) fresh.clear();
        }
        Say(QStringLiteral("%1 %2%3; refresh the pictures with `%4` and commit them")
                .arg(path, problem, fresh.isEmpty() ? QString() : QStringLiteral(" (the window now: %1)").arg(fresh),
                     QString::fromLatin1(kRefresh)));
    }
    if (status == 0 && !otherRendering.isEmpty()) {
        for (const QString& line : otherRendering) Say(line);
        Say(QStringLiteral("skipped: pictures from another rendering cannot be compared pixel for pixel"));
        return kSkipped;
    }
    return status;
}

bool OffscreenPlatformThere() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("*qoffscreen*")}, QDir::Files).isEmpty();
}

}  // namespace

int main(int argc, char* argv[]) {
    QString writeFolder, checkFolder, freshFolder;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QStringLiteral("--write="))) writeFolder = argument.mid(8);
        else if (argument.startsWith(QStringLiteral("--check="))) checkFolder = argument.mid(8);
        else if (argument.startsWith(QStringLiteral("--fresh="))) freshFolder = argument.mid(8);
        else {
            Say(QStringLiteral("unknown argument %1").arg(argument));
            return kUsage;
        }
    }
    if (writeFolder.isEmpty() == checkFolder.isEmpty()) {
        Say(QStringLiteral("usage: halvorn-window-pictures --write=DIR | --check=DIR [--fresh=DIR]"));
        return kUsage;
    }
    // Made absolute before the run's own current directory is taken.
    for (QString* folder : {&writeFolder, &checkFolder, &freshFolder})
        if (!folder->isEmpty()) *folder = QFileInfo(*folder).absoluteFilePath();

    // No display is needed, and none of the caller's scaling or style may reach the pixels.
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_STYLE_OVERRIDE",
                                 "QT_QPA_PLATFORMTHEME", "HALVORN_SIM_LOG"})
        qunsetenv(variable);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!OffscreenPlatformThere()) {
        Say(QStringLiteral("skipped: Qt's offscreen platform plugin is not installed in %1")
                .arg(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
        return kSkipped;
    }
    // A run of its own: not the locks of a window the developer has open, not their Profile.ini.
    QTemporaryDir work;
    if (!work.isValid()) {
        Say(QStringLiteral("cannot create a temporary folder"));
        return kFailed;
    }
    qputenv(qtfront::kMachineLockDirVariable, QFile::encodeName(work.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
    QDir::setCurrent(work.path());

    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The caret stays on: a blink would make the picture depend on when it is taken.
    QGuiApplication::styleHints()->setCursorFlashTime(0);

    std::map<QString, QImage> pictures;
    if (!TakePictures(work.path(), pictures)) return kFailed;
    return writeFolder.isEmpty() ? Check(pictures, checkFolder, freshFolder) : Write(pictures, writeFolder);
}
