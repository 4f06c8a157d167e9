/*
 * The interface between quellon-webhost and the web server extensions it
 * loads. Plain C, so an extension may be written in C or C++ and built
 * without anything of the host.
 *
 * An extension is a shared library that exports three functions:
 *   GetExtensionVersion  once, right after the host loaded the library;
 *                        answering false makes the host refuse to start
 *   HttpExtensionProc    once per request, on one of the host's worker
 *                        threads (several at once); answers HSE_STATUS_*
 *   TerminateExtension   once, when the host stops (optional)
 *
 * Every call into the host takes the connection id of the request's control
 * block and is valid only until the request is complete: when
 * HttpExtensionProc returns, or, when it answers HSE_STATUS_PENDING, when the
 * extension says HSE_REQ_DONE_WITH_SESSION. Until then the extension may call
 * the host for the request from any thread, one call at a time. A call that
 * answers false leaves the reason in the control block's lastError
 * (HSE_ERROR_*); a call that answers true sets lastError to 0.
 */
#ifndef QUELLON_WEBHOST_EXTENSION_API_H
#define QUELLON_WEBHOST_EXTENSION_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HSE_EXPORT __attribute__((visibility("default")))

/* What the host fills into ExtensionControlBlock.version. */
#define HSE_HOST_VERSION_MAJOR 4
#define HSE_HOST_VERSION_MINOR 0
#define HSE_MAKE_VERSION(major, minor) (((uint32_t)(major) << 16) | (uint32_t)(minor))

/* Answers of HttpExtensionProc. With SUCCESS and SUCCESS_AND_KEEP_CONN alike
 * the host keeps the connection open when the header block allowed it (a
 * Content-Length that the body matched); ERROR always closes it. */
#define HSE_STATUS_SUCCESS 1
#define HSE_STATUS_SUCCESS_AND_KEEP_CONN 2
#define HSE_STATUS_ERROR 4
/* The extension keeps the request after HttpExtensionProc returns, holding no
 * thread of the host: it completes it later, from any thread, with
 * HSE_REQ_DONE_WITH_SESSION (which it may also say before returning). */
#define HSE_STATUS_PENDING 3

/* Values of lastError. The numbers are those of the Windows errors of the same
 * meaning, so an extension that turns them into HRESULTs gets familiar codes. */
#define HSE_ERROR_INVALID_PARAMETER 87u    /* a null pointer, an unknown support request */
#define HSE_ERROR_BROKEN_PIPE 109u         /* the client is gone or too slow: a write failed */
#define HSE_ERROR_INSUFFICIENT_BUFFER 122u /* GetServerVariable: *size now holds what is needed */
#define HSE_ERROR_MORE_DATA 234u           /* never answered by this host; defined for symmetry */
#define HSE_ERROR_INVALID_INDEX 1413u      /* GetServerVariable: the request has no such variable */
#define HSE_ERROR_ALREADY_SENT 1460u       /* the header block was already sent for this request */
#define HSE_ERROR_OPERATION_ABORTED 995u   /* the host stops: it takes no more work for the request */

/* The description buffer of ExtensionVersion holds at most this many
 * characters plus the terminating zero byte. */
#define HSE_MAX_DESCRIPTION 255

typedef void* HseConnId;
typedef int HseBool; /* 0 false, anything else true */

typedef struct ExtensionVersion {
    uint32_t extensionVersion; /* the extension sets it: HSE_MAKE_VERSION(4, 0) */
    char description[HSE_MAX_DESCRIPTION + 1];
} ExtensionVersion;

typedef struct ExtensionControlBlock ExtensionControlBlock;

/* Server variables (REQUEST_METHOD, QUERY_STRING, URL, HTTP_COOKIE, HTTP_<any
 * header> …; the README lists them all) come in two steps: ask with buffer
 * NULL (or too small) to learn the size, which answers false with lastError
 * HSE_ERROR_INSUFFICIENT_BUFFER and *size = bytes needed including the zero
 * byte; then ask again with a buffer of that size, which answers true and sets
 * *size to the bytes written, zero byte included. A variable the request does
 * not have answers false with HSE_ERROR_INVALID_INDEX. Names ignore case. */
typedef HseBool (*HseGetServerVariable)(HseConnId conn, const char* name, char* buffer, uint32_t* size);

/* Sends *bytes bytes of the response body; on success *bytes is the count
 * taken (all of it). The host may gather writes and send them together, at
 * the latest when HttpExtensionProc returns, so a client that is gone or does
 * not read can show only on a later call, which then answers false with
 * HSE_ERROR_BROKEN_PIPE. Without a header block sent before, the host first
 * sends a default one (status httpStatus or 200, Content-Type text/html,
 * Cache-Control no-store) and
 * closes the connection after the response. */
typedef HseBool (*HseWriteClient)(HseConnId conn, const void* buffer, uint32_t* bytes, uint32_t reserved);

/* Reads the next body bytes after the availableBytes already in data, up to
 * *size; *size becomes the count read, 0 when the whole body was read. */
typedef HseBool (*HseReadClient)(HseConnId conn, void* buffer, uint32_t* size);

/* Requests of ServerSupportFunction. */
#define HSE_REQ_SEND_RESPONSE_HEADER 3u
/* The pending request is complete. buffer: a uint32_t* with HSE_STATUS_SUCCESS,
 * _SUCCESS_AND_KEEP_CONN or _ERROR, as HttpExtensionProc would have answered
 * (NULL: HSE_STATUS_SUCCESS). The connection id is invalid from then on. Only
 * for a request that HttpExtensionProc answers HSE_STATUS_PENDING, once. */
#define HSE_REQ_DONE_WITH_SESSION 4u
/* buffer: an HseResumeInfo*. The host calls function(ecb, context) once, on one
 * of its worker threads, behind the requests already waiting for one, so that
 * a pending request goes on without a thread of the extension's own. False with
 * HSE_ERROR_OPERATION_ABORTED once the host stops taking work; the request is
 * still the extension's to complete. Only for a request not yet complete. */
#define HSE_REQ_RESUME_ON_WORKER 2001u
/* buffer: an HseBool* set to whether the client still waits for the answer:
 * false once it closed its connection, or the host stops and will not send
 * the answer any more. */
#define HSE_REQ_IS_CONNECTED 2002u

/* The buffer of HSE_REQ_SEND_RESPONSE_HEADER.
 * header: the header block, lines ended by "\r\n", the block by an empty line
 * (added by the host when missing). statusText: a status line such as
 * "200 OK", or NULL: then the first line of the header block is the status line
 * when it begins with three digits (as in "302 Moved Temporarily\r\n
 * Location: /x\r\n\r\n"), else the status is "200 OK".
 * Either length may be 0 for a zero-terminated text. The host adds its own
 * Connection header; it keeps the connection alive only when the block names a
 * Content-Length and the body that follows has exactly that length. */
typedef struct HseSendHeaderInfo {
    const char* statusText;
    uint32_t statusLength;
    const char* header;
    uint32_t headerLength;
} HseSendHeaderInfo;

typedef void (*HseResumeFunction)(ExtensionControlBlock* ecb, void* context);

/* The buffer of HSE_REQ_RESUME_ON_WORKER. */
typedef struct HseResumeInfo {
    HseResumeFunction function;
    void* context;
} HseResumeInfo;

/* request: HSE_REQ_*; buffer: the request's argument (above); size and
 * dataType: reserved, pass NULL. */
typedef HseBool (*HseServerSupportFunction)(HseConnId conn, uint32_t request, void* buffer, uint32_t* size,
                                            void* dataType);

struct ExtensionControlBlock {
    uint32_t size;            /* sizeof(ExtensionControlBlock) as the host knows it */
    uint32_t version;         /* HSE_MAKE_VERSION(HSE_HOST_VERSION_MAJOR, HSE_HOST_VERSION_MINOR) */
    HseConnId connId;         /* pass to every call below */
    uint32_t httpStatus;      /* the extension sets the status it answers; a body written without
                                 a header block goes out under it */
    const char* method;       /* "GET", "POST", … */
    const char* queryString;  /* after the "?", as sent (still URL-encoded); "" when none */
    const char* pathInfo;     /* the URL path after the extension's own URL; "" when none */
    const char* pathTranslated; /* pathInfo as a file path under the host's folders; "" when none */
    uint32_t totalBytes;      /* the whole body's byte count */
    uint32_t availableBytes;  /* how many of them data already holds */
    const unsigned char* data; /* the first availableBytes body bytes */
    const char* contentType;  /* the Content-Type header; "" when none */
    uint32_t lastError;       /* HSE_ERROR_* of the last call that answered false, else 0 */
    HseGetServerVariable GetServerVariable;
    HseWriteClient WriteClient;
    HseReadClient ReadClient;
    HseServerSupportFunction ServerSupportFunction;
};

/* The entry points an extension exports (declared here so that the
 * extension's definitions are checked against them). */
HSE_EXPORT HseBool GetExtensionVersion(ExtensionVersion* version);
HSE_EXPORT uint32_t HttpExtensionProc(ExtensionControlBlock* ecb);
HSE_EXPORT HseBool TerminateExtension(uint32_t flags);

typedef HseBool (*HseGetExtensionVersionFn)(ExtensionVersion*);
typedef uint32_t (*HseHttpExtensionProcFn)(ExtensionControlBlock*);
typedef HseBool (*HseTerminateExtensionFn)(uint32_t);

/* The flags the host passes to TerminateExtension: it unloads the library
 * right after the call, whatever the extension answers. It calls it when no
 * thread of its own is in the extension and none will be: the extension
 * completes every request it still keeps (HSE_REQ_DONE_WITH_SESSION) before
 * it returns; the host ends any that it left. */
#define HSE_TERM_MUST_UNLOAD 1u

#ifdef __cplusplus
}
#endif

#endif
