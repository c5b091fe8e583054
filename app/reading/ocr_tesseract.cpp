// The recognition module: Tesseract behind OcrEngine. Built as a library of its own that the
// program loads when it first reads a scan (see ocr_engine.h).
#include "data/program_modules.h"
#include "ocr_engine.h"

#include <QFile>
#include <QtGlobal>
#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif
#include <algorithm>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace {

// The engine's file reading, through Qt: the folder's name may hold any letters on Windows.
bool readModel(const char *filename, std::vector<char> *data)
{
    QFile file(QString::fromUtf8(filename));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    data->assign(bytes.begin(), bytes.end());
    return !bytes.isEmpty();
}

// Tesseract built with OpenMP (Debian's is) works on parts of a page with threads that spin
// while they wait for each other: on an office PC with two cores that reads a page three times
// slower than one thread does, and takes the core the window needs. Its parallel regions are
// made inactive, through the OpenMP runtime this module brought into the process, if any (a
// module's libraries are not in the program's global scope: the runtime is asked for by name).
void oneThreadPerPage()
{
#ifdef Q_OS_LINUX
    using SetLevels = void (*)(int);
    static const bool done = [] {
        if (void *runtime = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
            if (auto set = reinterpret_cast<SetLevels>(dlsym(runtime, "omp_set_max_active_levels")))
                set(0);
            dlclose(runtime);
        }
        return true;
    }();
    Q_UNUSED(done);
#endif
}

// A word the engine read with digits and no Arabic letter: a number, a date, an amount, a
// letter's number, read once more alone.
bool readAgainAsDigits(const QString &text)
{
    bool digit = false;
    for (QChar c : text) {
        if (c.isDigit()) digit = true;
        if (c.isLetter() && c.unicode() >= 0x0600) return false;
    }
    return digit;
}

// What a number, a date or an amount is printed with, in both digit forms (and the Persian
// forms the script's model gives for some of them).
constexpr const char *digitsAndSeparators
    = "0123456789\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"
      "\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9/-.,:()";

bool cancelled(void *flag, int)
{
    const auto *stop = static_cast<const std::atomic<bool> *>(flag);
    return stop && stop->load();
}

class Tesseract final : public OcrEngine
{
public:
    explicit Tesseract(std::unique_ptr<tesseract::TessBaseAPI> api)
        : _api(std::move(api))
    { }
    ~Tesseract() override { _api->End(); }

    QList<Line> recognise(
        const QImage &gray, int resolution, Layout layout, const std::atomic<bool> *stop) override
    {
        _api->SetPageSegMode(
            layout == Layout::Page ? tesseract::PSM_SINGLE_COLUMN : tesseract::PSM_SINGLE_BLOCK);
        _api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        _api->SetSourceResolution(resolution);
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &cancelled;
        monitor.cancel_this = const_cast<std::atomic<bool> *>(stop);
        QList<Line> lines;
        if (_api->Recognize(&monitor) != 0 || (stop && stop->load())) {
            _api->Clear();
            return lines;
        }
        std::unique_ptr<tesseract::ResultIterator> it(_api->GetIterator());
        if (it) {
            do {
                if (it->Empty(tesseract::RIL_WORD)) continue;
                if (lines.isEmpty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                    lines.append({{}, it->ParagraphIsLtr()});
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
                if (text)
                    lines.last().words.append({QString::fromUtf8(text.get()),
                        QRect(QPoint(left, top), QPoint(right, bottom)),
                        it->Confidence(tesseract::RIL_WORD)});
            } while (it->Next(tesseract::RIL_WORD));
        }
        it.reset();
        readDigitsAgain(gray, lines, stop);
        _api->Clear();
        return lines;
    }

private:
    // Each word with digits cut from the page by its box and read alone, with only digits and
    // their separators allowed: the page's reading takes a digit for a letter of the words
    // around it, or leaves it out.
    void readDigitsAgain(const QImage &gray, QList<Line> &lines, const std::atomic<bool> *stop)
    {
        const QRect page = gray.rect();
        bool set = false;
        for (Line &line : lines) {
            for (ReadingOrder::Word &word : line.words) {
                if (stop && stop->load()) break;
                if (!readAgainAsDigits(word.text)) continue;
                if (!set) {
                    _api->SetPageSegMode(tesseract::PSM_SINGLE_WORD);
                    _api->SetVariable("tessedit_char_whitelist", digitsAndSeparators);
                    set = true;
                }
                const int margin = std::max(2, word.box.height() / 4);
                const QRect box = word.box.adjusted(-margin, -margin, margin, margin) & page;
                if (box.isEmpty()) continue;
                _api->SetRectangle(box.x(), box.y(), box.width(), box.height());
                if (_api->Recognize(nullptr) != 0) continue;
                const std::unique_ptr<tesseract::ResultIterator> again(_api->GetIterator());
                if (!again) continue;
                QString digits;
                float confidence = 100;
                do {
                    if (again->Empty(tesseract::RIL_WORD)) continue;
                    const std::unique_ptr<char[]> text(again->GetUTF8Text(tesseract::RIL_WORD));
                    if (!text) continue;
                    digits += QString::fromUtf8(text.get());
                    confidence = std::min(confidence, again->Confidence(tesseract::RIL_WORD));
                } while (again->Next(tesseract::RIL_WORD));
                word.digits = digits;
                word.digitsConfidence = digits.isEmpty() ? -1 : confidence;
            }
        }
        if (set) _api->SetVariable("tessedit_char_whitelist", "");
    }

    std::unique_ptr<tesseract::TessBaseAPI> _api;
};

} // namespace

MIZFAR_MODULE_ENTRY const char *mizfar_ocr_version()
{
    return tesseract::TessBaseAPI::Version();
}

MIZFAR_MODULE_ENTRY OcrEngine *mizfar_ocr_open(const QString &folder, const QString &models)
{
    oneThreadPerPage();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = (folder + u'/').toUtf8();
    // The models hold the neural engine only.
    if (api->Init(path.constData(), 0, models.toLatin1().constData(), tesseract::OEM_LSTM_ONLY,
            nullptr, 0, nullptr, nullptr, false, &readModel)
        != 0)
        return nullptr;
    return new Tesseract(std::move(api));
}
