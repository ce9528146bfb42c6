/*
 * Carries out HTTP exchanges for scripts through one libcurl easy handle per object. A script
 * calls open, which records the method and URL and clears earlier headers and reply. It may then
 * call SetRequestHeader, and then send, which sets every transfer option anew, runs the transfer
 * synchronously, and stores the reply bytes gathered by OnData along with the status. send clears
 * the opened flag, so each send needs its own open.
 */
#include "automation/objects/xml_http_request.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "automation/http_errors.h"
#include "common/ascii_case.h"
#include "common/utf8.h"

namespace brenvik {
namespace {

enum Member { kOpen, kSetRequestHeader, kSend, kResponseBody, kStatus };

constexpr MemberInfo kMembers[] = {
    {"open", MemberKind::Method, 5, kOpen},
    {"SetRequestHeader", MemberKind::Method, 2, kSetRequestHeader},
    {"send", MemberKind::Method, 1, kSend},
    {"responseBody", MemberKind::PropertyGet, 0, kResponseBody},
    {"status", MemberKind::PropertyGet, 0, kStatus},
};

// A failed transfer as the platform's request object reports it: WinINet's code.
HResult SendError(CURLcode code) {
    // Any code not listed is reported as an aborted connection.
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return hresult::kInternetNameNotResolved;
        case CURLE_COULDNT_CONNECT: return hresult::kInternetCannotConnect;
        case CURLE_OPERATION_TIMEDOUT: return hresult::kInternetTimeout;
        case CURLE_URL_MALFORMAT: return hresult::kInternetInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return hresult::kInternetUnrecognizedScheme;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: return hresult::kInternetSecureFailure;
        case CURLE_WRITE_ERROR:  // the reply outgrew the object's limit
        case CURLE_OUT_OF_MEMORY: return hresult::kNotEnoughMemory;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return hresult::kInternetConnectionReset;
        default: return hresult::kInternetConnectionAborted;
    }
}

bool IsText(const Variant& v) { return v.Type() == VariantType::String; }

// The owners of libcurl's handles: each is freed once, by its owner.
struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// A header list, grown by Append; empty until the first header.
class HeaderList {
public:
    // False, with the list as it was, when libcurl cannot grow it.
    bool Append(const std::string& line) {
        // For an empty list_, libcurl creates the list and `grown` is its first node; releasing
        // the null pointer is harmless.
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (!grown) return false;
        (void)list_.release();  // `grown` is the same list, one entry longer
        list_.reset(grown);
        return true;
    }
    void Clear() { list_.reset(); }
    curl_slist* Get() const { return list_.get(); }

private:
    struct FreeAll {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, FreeAll> list_;
};

class XmlHttpRequest final : public DispatchObject {
public:
    explicit XmlHttpRequest(const XmlHttpLimits& limits) : limits_(limits) {
        static std::once_flag global;
        // libcurl's global set-up runs once per process, before the first handle is made,
        // whichever thread constructs first.
        std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl_.reset(curl_easy_init());
    }

    std::span<const MemberInfo> Members() const override { return kMembers; }
    bool Run() override { return curl_ != nullptr; }

    bool Invoke(int id, std::span<const Variant> args, Variant& result, CallError& error) override {
        switch (id) {
            case kOpen: return Open(args);
            case kSetRequestHeader: return SetRequestHeader(args);
            case kSend: return Send(args, error);
            // responseBody returns the raw bytes as a byte array. status stays 0 until a send
            // succeeds.
            case kResponseBody: result = Variant(response_); return true;
            case kStatus: result = Variant(static_cast<std::int32_t>(status_)); return true;
        }
        return false;
    }

private:
    // open(method, url, async, user, password): prepares a fresh request.
    // Only synchronous requests are supported; an asynchronous one is refused.
    bool Open(std::span<const Variant> args) {
        if (args.size() < 2 || !IsText(args[0]) || !IsText(args[1])) return false;
        // Only an explicit true async flag is refused. A missing, false or non-boolean third
        // argument counts as synchronous.
        if (args.size() >= 3 && args[2].Type() == VariantType::Boolean && args[2].AsBoolean())
            return false;
        // The reset happens before the method and URL are checked for emptiness, so even a
        // rejected open drops the previous reply.
        headers_.Clear();
        response_.clear();
        status_ = 0;
        method_ = UnicodeToUtf8(args[0].AsString());
        url_ = UnicodeToUtf8(args[1].AsString());
        opened_ = !method_.empty() && !url_.empty();
        return opened_;
    }

    bool SetRequestHeader(std::span<const Variant> args) {
        if (!opened_ || args.size() != 2 || !IsText(args[0]) || !IsText(args[1])) return false;
        std::string name = UnicodeToUtf8(args[0].AsString());
        std::string value = UnicodeToUtf8(args[1].AsString());
        // Names may not contain ':' or line breaks, and values may not contain line breaks, so
        // each call adds exactly one header line. For example, ("Accept", "a/b") is sent as
        // "Accept: a/b".
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return false;
        // "Name;" is curl's way to send a header with an empty value.
        return headers_.Append(value.empty() ? name + ";" : name + ": " + value);
    }

    // send(body): performs the whole exchange. A string body goes as UTF-8, a
    // byte array as it is. A failed transfer raises WinINet's code for it, with
    // libcurl's words as the description, and leaves responseBody empty.
    bool Send(std::span<const Variant> args, CallError& error) {
        if (!opened_) return false;
        // The flag is cleared before the body is checked, so even a refused body type uses up the
        // open.
        opened_ = false;
        std::string body;
        if (!args.empty()) {
            const Variant& b = args[0];
            if (IsText(b)) {
                body = UnicodeToUtf8(b.AsString());
            } else if (b.Type() == VariantType::ByteArray) {
                body.assign(b.AsByteArray().begin(), b.AsByteArray().end());
            } else if (b.Type() != VariantType::Empty && b.Type() != VariantType::Missing &&
                       b.Type() != VariantType::Null) {
                return false;
            }
        }
        limit_ = limits_.maxBodyBytes;
        response_.clear();
        status_ = 0;

        // The same handle is reused so that connections to the service are kept alive.
        CURL* curl = curl_.get();
        // The reset drops every option from the previous send, so each option below must be set
        // every time. libcurl uses headers_ without copying it, so the list must outlive the
        // transfer.
        curl_easy_reset(curl);
        // An empty Expect header stops libcurl from adding "Expect: 100-continue" to bodies and
        // waiting for the server's go-ahead.
        headers_.Append("Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
        // libcurl decodes a compressed reply, so OnData sees uncompressed bytes, and those are
        // what count against the body limit.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(limits_.connectTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.totalTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brenvik-XMLHTTP/1.0");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_.Get());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &XmlHttpRequest::OnData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        if (EqualsIgnoringAsciiCase(method_, "GET")) {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (EqualsIgnoringAsciiCase(method_, "HEAD")) {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // The size is set before COPYPOSTFIELDS so libcurl copies exactly body.size() bytes,
            // including NUL bytes from a byte array, instead of stopping at the first NUL.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
            // Other methods, for example PUT, go out as a POST with the method word replaced, and
            // the body is kept.
            if (!EqualsIgnoringAsciiCase(method_, "POST"))
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_.c_str());
        }
        char reason[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
        const CURLcode rc = curl_easy_perform(curl);
        // The buffer lives in this frame while the handle lives on, so the option is cleared as
        // soon as the transfer ends.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        if (rc != CURLE_OK) {
            response_.clear();
            response_.shrink_to_fit();
            error.code = SendError(rc);
            // The error buffer is used for its detail. When libcurl left it empty, the generic
            // text for the code is used instead.
            error.description = Utf8ToUnicode(*reason ? reason : curl_easy_strerror(rc));
            return false;
        }
        long status = 0;
        // HTTP error statuses such as 404 still make send succeed, since only transfer failures
        // return false. If no reply arrived, the code stays 0.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        status_ = status;
        return true;
    }

    static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* request = static_cast<XmlHttpRequest*>(self);
        const std::size_t n = size * count;
        // Example with the default limit of 16,777,216 bytes: if the reply already holds 10 bytes
        // less than that, a 20-byte chunk returns 0. libcurl then fails with CURLE_WRITE_ERROR.
        if (request->response_.size() + n > request->limit_) return 0;  // aborts the transfer
        request->response_.insert(request->response_.end(), data, data + n);
        return n;
    }

    const XmlHttpLimits limits_;
    EasyHandle curl_;
    HeaderList headers_;
    std::string method_;
    std::string url_;
    bool opened_ = false;
    std::size_t limit_ = 0;
    long status_ = 0;
    Bytes response_;
};

}  // namespace

std::shared_ptr<DispatchObject> MakeXmlHttpRequest(const XmlHttpLimits& limits) {
    return std::make_shared<XmlHttpRequest>(limits);
}

}  // namespace brenvik
