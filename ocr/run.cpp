#include "ocr/run.h"

#include <sched.h>

#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "common/fileio.h"
#include "ocr/engine.h"
#include "ocr/image.h"
#include "ocr/job.h"
#include "ocr/langs.h"
#include "ocr/lines.h"

namespace zr::ocr {
namespace {

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// Shared by the workers of one recognizePages call.
struct PageQueue {
    PageQueue(const StringList& images, const std::vector<std::string>& langs,
              std::vector<std::optional<json::Value>>& slots)
        : images(images), langs(langs), slots(slots) {}
    const StringList& images;
    const std::vector<std::string>& langs;
    std::vector<std::optional<json::Value>>& slots;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    size_t firstFailure = std::numeric_limits<size_t>::max();
    std::string failureMessage;
};

void noteFailure(PageQueue& queue, size_t index, std::string message) {
    std::lock_guard lock(queue.mutex);
    if (index < queue.firstFailure) {
        queue.firstFailure = index;
        queue.failureMessage = std::move(message);
    }
}

bool pastFailure(PageQueue& queue, size_t index) {
    std::lock_guard lock(queue.mutex);
    return index > queue.firstFailure;
}

// Takes images in job order until none are left or an earlier one has failed.
// The models load on the first image this worker takes, so a worker that gets
// none costs nothing.
void worker(PageQueue& queue) {
    RecognizerPtr recognizer;
    for (;;) {
        size_t index = queue.next.fetch_add(1);
        if (index >= queue.images.size() || pastFailure(queue, index)) return;
        const std::string path(queue.images[index]);
        try {
            ImagePtr image = openImage(path);
            if (!image) {
                noteFailure(queue, index, "그림을 열지 못했습니다: " + path);
                continue;
            }
            if (!recognizer) {
                Result<RecognizerPtr> opened = openRecognizer(queue.langs);
                if (!opened) {
                    noteFailure(queue, index,
                                "인식에 실패했습니다(" + path + "): " + opened.error());
                    continue;
                }
                recognizer = std::move(*opened);
            }
            Result<std::vector<EngineLine>> lines = recognize(*recognizer, *image);
            if (!lines) {
                noteFailure(queue, index, "인식에 실패했습니다(" + path + "): " + lines.error());
                continue;
            }
            queue.slots[index] = pageRecord(path, imageWidth(*image), imageHeight(*image), *lines);
        } catch (const std::exception& e) {
            noteFailure(queue, index, "인식에 실패했습니다(" + path + "): " + e.what());
        }
    }
}

}  // namespace

Result<std::vector<json::Value>> recognizePages(const StringList& images,
                                                const std::vector<std::string>& langs,
                                                unsigned workers) {
    std::vector<std::optional<json::Value>> slots(images.size());
    PageQueue queue(images, langs, slots);
    size_t count = std::max<size_t>(1, std::min<size_t>(workers, images.size()));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(worker, std::ref(queue));
        } catch (const std::exception&) {
            break;  // fewer workers are only slower
        }
    }
    worker(queue);
    for (auto& thread : threads) thread.join();

    if (queue.firstFailure != std::numeric_limits<size_t>::max())
        return Error{queue.failureMessage};
    std::vector<json::Value> pages;
    for (auto& slot : slots) pages.push_back(std::move(*slot));
    return pages;
}

Status commitResult(const std::string& outPath, const std::string& bytes) {
    const std::string tmp = outPath + ".part";
    // The ".part" file itself is replaced in one step too, so a reader (or a
    // failed write) never sees it half-written. Only a regular file, or nothing,
    // may be replaced, here and by the result: a rename onto a device node
    // (possible as root), a FIFO, a socket or a folder would put our file in the
    // place of something that is not ours. A symbolic link counts as what it
    // points to; the rename then replaces the link, never its target. The file
    // follows the umask like any new file.
    ReplaceOptions options;
    options.mode = 0666;
    options.lessUmask = true;
    options.temporary = tmp + ".XXXXXX";
    options.onlyOverRegular = true;
    if (!replaceDurably(tmp, bytes, options)) return Error{"결과를 쓰지 못했습니다: " + tmp};
    // rename(2) replaces an existing result in one step, so a failed move leaves
    // the previous result in place instead of nothing.
    if (!renameOver(tmp, outPath, true)) return Error{"결과를 옮기지 못했습니다: " + outPath};
    return {};
}

json::Value runCommand(const Invocation& invocation) {
    const int revision = invocation.revision;
    Result<std::string> jobPath = flag(invocation.args, "job");
    if (!jobPath) return failureEnvelope(jobPath.error());
    Result<std::string> bytes = readRegularFile(*jobPath, kMaxJobFileBytes);
    if (!bytes) return failureEnvelope(unreadableJobMessage(*jobPath));
    Result<Job> parsed = parseJob(*jobPath, *bytes);
    if (!parsed) return failureEnvelope(parsed.error());
    const auto& [images, outPath, jobLangs] = *parsed;

    const std::vector<std::string> have = supportedLanguages();
    LangSplit split = splitLangs(jobLangs, have);
    const std::vector<std::string> wantLangs = std::move(split.wantLangs);
    if (wantLangs.empty()) return failureEnvelope(noLanguageMessage(split.dropped));
    json::Value dropped = json::Value::array();
    for (const std::string_view lang : split.dropped) dropped.push_back(std::string(lang));

    Result<std::vector<json::Value>> recognized =
        recognizePages(images, wantLangs, availableCores());
    if (!recognized) return failureEnvelope(recognized.error());
    json::Value pages = std::move(*recognized);

    size_t lineCount = 0;
    for (const auto& page : pages) lineCount += page["lines"].size();
    const size_t pageCount = pages.size();
    json::Value result{{"ok", true},         {"engine", "tesseract"}, {"revision", revision},
                       {"langs", wantLangs}, {"dropped", dropped},    {"pages", std::move(pages)}};
    Result<std::string> text = json::writeCompact(result);
    if (!text) return failureEnvelope("결과를 만들지 못했습니다");
    if (Status committed = commitResult(outPath, *text); !committed)
        return failureEnvelope(committed.error());

    return json::Value{{"ok", true},           {"pages", pageCount},
                       {"lines", lineCount},   {"engine", "tesseract"},
                       {"revision", revision}, {"dropped", dropped}};
}

}  // namespace zr::ocr
