// zr-texttopdf: the print system's filter from plain text to PDF for the Zerilon_PDF queue.
//   zr-texttopdf job-id user title copies options [file]
// Reads the text from the file, or standard input without one, and writes one copy of the
// document as PDF to standard output, only once it is whole. Messages go to standard error in
// the form CUPS reads ("ERROR: ...", "WARNING: ..."); the page size comes from the queue's PPD
// (PPD) and the job's options.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "common/fileio.h"
#include "textfilter/job_options.h"
#include "textfilter/paper.h"
#include "textfilter/text_settings.h"
#include "textfilter/text_to_pdf.h"

namespace {

using namespace zr::textfilter;

// A PPD is a few kilobytes; the cap only keeps a wrong path from being read whole.
constexpr std::size_t kMaxPpdBytes = 4 << 20;
constexpr std::size_t kCopySize = 64 * 1024;

void report(const std::string& line) {
    std::cerr << line << std::endl;
}

std::string orDefault(const char* value, const char* fallback) {
    return value && *value ? value : fallback;
}

// The queue's paper sizes, or the built-in ones when no PPD is named or it cannot be read.
PaperList queuePapers() {
    const char* ppd = std::getenv("PPD");
    if (!ppd || !*ppd) return builtInPapers();
    auto text = zr::readRegularFile(ppd, kMaxPpdBytes);
    if (!text) {
        report("WARNING: cannot read the printer description (" + text.error() +
               "); using A4 and the other built-in sizes");
        return builtInPapers();
    }
    PaperList papers = parsePpdPapers(*text);
    if (papers.papers.empty()) {
        report("WARNING: the printer description " + std::string(ppd) +
               " names no paper size; using A4 and the other built-in sizes");
        return builtInPapers();
    }
    return papers;
}

// The whole scratch file to standard output.
zr::Status copyOut(int from) {
    if (::lseek(from, 0, SEEK_SET) != 0) return zr::errnoError("the PDF scratch file");
    std::string buffer(kCopySize, '\0');
    while (true) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return zr::errnoError("the PDF scratch file");
        if (n == 0) return {};
        if (zr::Status s = zr::writeFull(
                STDOUT_FILENO, std::string_view(buffer.data(), std::size_t(n)), "standard output");
            !s)
            return s;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) {
        std::cerr << "Usage: zr-texttopdf job-id user title copies options [file]" << std::endl;
        return 1;
    }
    const std::string title = argv[3];
    ReadSettings read = readTextSettings(parseJobOptions(argv[5]), queuePapers(),
                                         orDefault(std::getenv("LANG"), ""));
    for (const std::string& warning : read.warnings) report("WARNING: " + warning);

    zr::UniqueFd file;
    int input = STDIN_FILENO;
    if (argc == 7) {
        auto opened = zr::openFile(argv[6], O_RDONLY);
        if (!opened) {
            report("ERROR: cannot open the text: " + opened.error());
            return 1;
        }
        file = std::move(*opened);
        input = file.get();
    }
    // The PDF is made in a file without a name first, so that a failure half way sends nothing.
    const std::string scratchFolder = orDefault(std::getenv("TMPDIR"), "/tmp");
    auto scratch = zr::openUnnamed(scratchFolder, O_RDWR);
    if (!scratch) {
        report("ERROR: cannot make a scratch file for the PDF: " + scratch.error());
        return 1;
    }
    auto pages = convertText(input, scratch->get(), read.settings, title);
    if (!pages) {
        report("ERROR: " + pages.error() + "; nothing printed");
        return 1;
    }
    if (zr::Status s = copyOut(scratch->get()); !s) {
        report("ERROR: cannot send the PDF: " + s.error());
        return 1;
    }
    report("INFO: " + std::to_string(*pages) + (*pages == 1 ? " page" : " pages") + " of text");
    return 0;
}
