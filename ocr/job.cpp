#include "ocr/job.h"

#include <algorithm>
#include <set>

#include "common/json.h"

namespace zr::ocr {
namespace {

enum class Field { other, images, out, langs };

// Reads the job while the parser walks it, keeping only the three fields, so
// memory follows the kept strings instead of a whole tree of the document: a
// file of nothing but "[" took 80 times its size as a tree. A repeated key
// counts with its last value, as it would in a tree.
class JobReader {
  public:
    using Json = json::Value;

    Job job;
    bool topIsObject = false;

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
    bool binary(Json::binary_t&) { return scalar(); }

    bool string(Json::string_t& value) {
        if (depth_ == 0) return false;
        if (depth_ == 1 && field_ == Field::out) job.outPath = std::move(value);
        return depth_ != 2 || !listValid_ || currentList().push_back(value);
    }

    bool start_object(std::size_t) {
        if (depth_ == 0) topIsObject = true;
        return open();
    }
    bool start_array(std::size_t) {
        if (depth_ == 1 && isList(field_)) listValid_ = true;
        return open();
    }
    bool key(Json::string_t& name) {
        if (depth_ != 1) return true;
        field_ = name == "images"  ? Field::images
                 : name == "out"   ? Field::out
                 : name == "langs" ? Field::langs
                                   : Field::other;
        // A repeated key starts over: only its last value counts.
        if (field_ == Field::out) job.outPath.clear();
        if (isList(field_)) currentList().clear();
        listValid_ = false;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() {
        if (depth_ == 2 && isList(field_) && !listValid_) currentList().clear();
        if (depth_ == 2) listValid_ = false;
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  private:
    static bool isList(Field field) { return field == Field::images || field == Field::langs; }
    StringList& currentList() { return field_ == Field::images ? job.images : job.wantLangs; }

    // A value that is not a string inside a list makes the whole list count as
    // absent; at the top it means the file holds no job object.
    bool scalar() {
        if (depth_ == 0) return false;
        if (depth_ == 2) invalidateList();
        return true;
    }
    bool open() {
        if (depth_ == 0 && !topIsObject) return false;
        if (depth_ == 2) invalidateList();
        return ++depth_ <= kMaxJobDepth;
    }
    bool close() {
        --depth_;
        return true;
    }
    void invalidateList() {
        if (!listValid_) return;
        listValid_ = false;
        currentList().clear();
    }

    int depth_ = 0;
    Field field_ = Field::other;
    bool listValid_ = false;  // inside the list of "images" or "langs", all strings so far
};

}  // namespace

std::string unreadableJobMessage(std::string_view jobPath) {
    return "작업 파일을 읽지 못했습니다: " + std::string(jobPath);
}

Result<Job> parseJob(std::string_view jobPath, std::string_view bytes) {
    // JSON text never holds a NUL byte, but the parser takes one for the end of the
    // text: whatever followed it would be ignored.
    if (bytes.find('\0') != std::string_view::npos) return Error{unreadableJobMessage(jobPath)};
    JobReader reader;
    if (!json::Value::sax_parse(bytes.begin(), bytes.end(), &reader) || !reader.topIsObject)
        return Error{unreadableJobMessage(jobPath)};
    Job& job = reader.job;
    if (job.images.empty()) return Error{"images 가 비어 있습니다"};
    if (job.outPath.empty()) return Error{"out 이 비어 있습니다"};
    return std::move(job);
}

LangSplit splitLangs(const StringList& wantLangs, const std::vector<std::string>& have) {
    const std::set<std::string, std::less<>> supported(have.begin(), have.end());
    LangSplit split;
    for (const std::string_view lang : wantLangs) {
        if (supported.count(lang))
            split.wantLangs.emplace_back(lang);
        else
            split.dropped.push_back(lang);
    }
    return split;
}

std::string noLanguageMessage(const StringList& dropped) {
    std::string message = "고른 언어를 이 기계의 Vision 이 지원하지 않습니다: ";
    for (size_t i = 0; i < dropped.size(); ++i) {
        if (i) message += ',';
        message += dropped[i];
    }
    return message;
}

}  // namespace zr::ocr
