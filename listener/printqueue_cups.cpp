#include <cups/cups.h>
#include <sys/socket.h>

#include <iterator>
#include <memory>

#include "listener/printqueue.h"

namespace zr::listener {
namespace {

using Clock = std::chrono::steady_clock;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// Called each time the connection has been silent for a while: go on waiting
// only while the try's time is not used up.
int withinDeadline(http_t*, void* deadline) {
    return Clock::now() < *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

// The listener runs unattended: a server that asks for a password gets none
// instead of a prompt on a terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

PrintJob readJob(ipp_t* response, ipp_attribute_t*& attr) {
    PrintJob job;
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (!name) continue;
        std::string_view key = name;
        ipp_tag_t tag = ippGetValueTag(attr);
        if (key == "job-id" && tag == IPP_TAG_INTEGER) {
            job.id = ippGetInteger(attr, 0);
        } else if (key == "job-name" && (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG)) {
            if (const char* value = ippGetString(attr, 0, nullptr)) job.name = value;
        } else if (key == "job-originating-user-name" &&
                   (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG)) {
            if (const char* value = ippGetString(attr, 0, nullptr)) job.user = value;
        } else if (key == "job-uuid" && tag == IPP_TAG_URI) {
            if (const char* value = ippGetString(attr, 0, nullptr)) job.uuid = value;
        } else if (key == "job-state" && tag == IPP_TAG_ENUM) {
            job.processing = ippGetInteger(attr, 0) == IPP_JSTATE_PROCESSING;
        }
    }
    return job;
}

}  // namespace

std::optional<std::vector<PrintJob>> notCompletedJobs(const std::string& queue,
                                                      std::chrono::milliseconds limit) {
    Clock::time_point deadline = Clock::now() + limit;
    cupsSetPasswordCB2(noPassword, nullptr);

    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", queue.c_str()) < HTTP_URI_STATUS_OK)
        return std::nullopt;

    int cancel = 0;
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(cupsServer(), ippPort(), nullptr,
                                                         AF_UNSPEC, cupsEncryption(), 1,
                                                         static_cast<int>(limit.count()), &cancel));
    if (!http) return std::nullopt;
    httpSetTimeout(http.get(), 0.25, withinDeadline, &deadline);

    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // The user this process is to the print system, the same one lp submits as.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    static const char* const kWanted[] = {"job-id", "job-name", "job-state",
                                          "job-originating-user-name", "job-uuid"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    // cupsDoRequest takes the request and frees it on every path.
    std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::nullopt;

    std::vector<PrintJob> jobs;
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    while (attr) {
        if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
            attr = ippNextAttribute(response.get());
            continue;
        }
        jobs.push_back(readJob(response.get(), attr));
    }
    return jobs;
}

}  // namespace zr::listener
