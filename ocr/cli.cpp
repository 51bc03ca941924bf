#include "ocr/cli.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/fileio.h"
#include "ocr/engine.h"
#include "ocr/image.h"
#include "ocr/langs.h"
#include "ocr/run.h"

namespace zr::ocr {

std::vector<std::string> args;
int revision = 0;

namespace {

constexpr char kUsage[] = "usage: zr-ocr langs | zr-ocr run --job=<job.json>";
constexpr char kFallback[] = R"({"ok":false,"error":"json"})";

int envelopeFd = STDOUT_FILENO;

}  // namespace

std::optional<std::string> flag(const std::string& name) {
    const std::string prefix = "--" + name + "=";
    for (const auto& arg : args)
        if (arg.starts_with(prefix)) return arg.substr(prefix.size());
    return std::nullopt;
}

json::Value failureEnvelope(const std::string& message) {
    return json::Value{{"ok", false}, {"error", message}};
}

std::string envelopeText(const json::Value& object) {
    std::optional<std::string> text = json::writeSorted(object);
    return text ? *text : std::string(kFallback);
}

int envelopeStatus(const json::Value& object) {
    auto ok = object.find("ok");
    return ok != object.end() && ok->is_boolean() && ok->get<bool>() ? 0 : 1;
}

void emit(const json::Value& object) {
    const std::string text = envelopeText(object);
    zr::writeAll(envelopeFd, text + "\n");
    std::exit(envelopeStatus(object));
}

void fail(const std::string& message) {
    emit(failureEnvelope(message));
}

void guardStandardStreams() {
    int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) ::close(null);
    }
    envelopeFd = saved;
    silenceImageDecoder();
}

void dispatch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    revision = engineRevision();
    if (args.empty()) fail(kUsage);
    if (args[0] == "langs") emit(langsEnvelope(supportedLanguages(), revision));
    if (args[0] == "run") emit(runCommand(flag("job"), revision));
    fail(kUsage);
}

}  // namespace zr::ocr
