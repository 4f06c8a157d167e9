/* A test extension: it answers with what the host handed it. The query picks
 * the behaviour:
 *   vars=A,B,C   adds "A=<value>" lines, each read with the two-step protocol
 *                ("A:missing" for a variable the host lacks, "A:protocol" when
 *                the first step did not answer as it must)
 *   mode=plain   (default) header block with Content-Length, then the text
 *   mode=noheader  the text without any header block
 *   mode=short   a Content-Length larger than the body written
 *   mode=error   nothing written, HSE_STATUS_ERROR
 *   mode=block   header and first chunk, then waits for echo_release()
 *   mode=keep    kept (HSE_STATUS_PENDING) until echo_resume_kept() has the
 *                host go on with it on a worker, which answers as plain does
 *                (or, when its client is gone, only says it is done); an
 *                unload answers it 503 instead
 *   mode=forget  kept, and never said done: the host must end it itself
 *   mode=early   answered and said done before HttpExtensionProc returns
 *                HSE_STATUS_PENDING
 *   code=NNN     the status line is "NNN " (no phrase)
 *   chunk=N      largest WriteClient (default 5000)
 *   pad=N        N more bytes ('.') after the text, counted in Content-Length
 * The text: method, query, path info, body counts, variables, then "body="
 * and the whole body as read through data and ReadClient. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "outside/webhost/extension_api.h"

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static int released;
static int blocked;
static int terminations;
static int failedWrites;

/* Requests kept after HttpExtensionProc returned, in the order they came, with their answers. */
typedef struct {
    ExtensionControlBlock* ecb;
    char* answer; /* header block, an empty line, then the body */
    size_t size;
} Kept;
enum { kMostKept = 64 };
static Kept kept[kMostKept];
static int keptCount;
static int gone; /* kept requests whose clients were gone when they went on */

HSE_EXPORT void echo_release(void) {
    pthread_mutex_lock(&mu);
    released = 1;
    pthread_cond_broadcast(&cv);
    pthread_mutex_unlock(&mu);
}

HSE_EXPORT void echo_reset(void) {
    pthread_mutex_lock(&mu);
    released = 0;
    blocked = 0;
    gone = 0;
    pthread_mutex_unlock(&mu);
}

/* Waits (bounded) until the count reaches n; answers the count. */
static int waitForCount(const int* count, int n, int timeoutMs) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&mu);
    while (*count < n && pthread_cond_timedwait(&cv, &mu, &until) == 0) {
    }
    int c = *count;
    pthread_mutex_unlock(&mu);
    return c;
}

/* Waits (bounded) until n requests are blocked; answers how many are. */
HSE_EXPORT int echo_wait_blocked(int n, int timeoutMs) { return waitForCount(&blocked, n, timeoutMs); }

/* WriteClient calls that answered false since the library was loaded. */
HSE_EXPORT int echo_failed_writes(void) {
    pthread_mutex_lock(&mu);
    int n = failedWrites;
    pthread_mutex_unlock(&mu);
    return n;
}

/* Waits (bounded) until n WriteClient calls have failed; answers how many have. */
HSE_EXPORT int echo_wait_failed_writes(int n, int timeoutMs) { return waitForCount(&failedWrites, n, timeoutMs); }

/* Waits (bounded) until n requests are kept; answers how many are. */
HSE_EXPORT int echo_wait_kept(int n, int timeoutMs) { return waitForCount(&keptCount, n, timeoutMs); }

HSE_EXPORT int echo_gone(void) {
    pthread_mutex_lock(&mu);
    int n = gone;
    pthread_mutex_unlock(&mu);
    return n;
}

static void done(ExtensionControlBlock* ecb, uint32_t status) {
    ecb->ServerSupportFunction(ecb->connId, HSE_REQ_DONE_WITH_SESSION, &status, NULL, NULL);
}

/* Header block and body in one write each, then done. */
static void answerKept(ExtensionControlBlock* ecb, const char* answer, size_t size) {
    const char* body = strstr(answer, "\r\n\r\n") + 4;
    HseSendHeaderInfo info = {NULL, 0, answer, (uint32_t)(body - answer)};
    ecb->ServerSupportFunction(ecb->connId, HSE_REQ_SEND_RESPONSE_HEADER, &info, NULL, NULL);
    uint32_t n = (uint32_t)(size - (size_t)(body - answer));
    ecb->WriteClient(ecb->connId, body, &n, 0);
    done(ecb, HSE_STATUS_SUCCESS);
}

/* On the host's worker: answers the kept request whose answer is context. */
static void goOn(ExtensionControlBlock* ecb, void* context) {
    char* answer = context;
    HseBool connected = 0;
    if (!ecb->ServerSupportFunction(ecb->connId, HSE_REQ_IS_CONNECTED, &connected, NULL, NULL) || !connected) {
        pthread_mutex_lock(&mu);
        ++gone;
        pthread_mutex_unlock(&mu);
        done(ecb, HSE_STATUS_ERROR);
    } else {
        answerKept(ecb, answer, strlen(answer));
    }
    free(answer);
}

/* Whether the client of the i-th kept request still waits for it, as the host says; -1: no such request. */
HSE_EXPORT int echo_kept_connected(int i) {
    pthread_mutex_lock(&mu);
    ExtensionControlBlock* ecb = i < keptCount ? kept[i].ecb : NULL;
    HseBool connected = 0;
    int answer = -1;
    if (ecb && ecb->ServerSupportFunction(ecb->connId, HSE_REQ_IS_CONNECTED, &connected, NULL, NULL))
        answer = connected ? 1 : 0;
    pthread_mutex_unlock(&mu);
    return answer;
}

/* Every kept request goes on on one of the host's workers; answers how many the host took. */
HSE_EXPORT int echo_resume_kept(void) {
    pthread_mutex_lock(&mu);
    int n = keptCount, taken = 0;
    Kept all[kMostKept];
    memcpy(all, kept, sizeof kept);
    keptCount = 0;
    pthread_mutex_unlock(&mu);
    for (int i = 0; i < n; ++i) {
        HseResumeInfo info = {goOn, all[i].answer};
        if (all[i].ecb->ServerSupportFunction(all[i].ecb->connId, HSE_REQ_RESUME_ON_WORKER, &info, NULL, NULL)) {
            ++taken;
        } else {
            free(all[i].answer);
            done(all[i].ecb, HSE_STATUS_ERROR);
        }
    }
    return taken;
}

HSE_EXPORT int echo_terminations(void) {
    pthread_mutex_lock(&mu);
    int t = terminations;
    pthread_mutex_unlock(&mu);
    return t;
}

typedef struct {
    char* p;
    size_t n, cap;
} Buf;

static void put(Buf* b, const char* s, size_t n) {
    if (b->n + n + 1 > b->cap) {
        b->cap = (b->n + n + 1) * 2;
        b->p = realloc(b->p, b->cap);
    }
    memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = 0;
}
static void puts_(Buf* b, const char* s) { put(b, s, strlen(s)); }

/* The value of name in the query (not decoded), copied into out. */
static int queryValue(const char* q, const char* name, char* out, size_t outSize) {
    size_t len = strlen(name);
    const char* p = q;
    while (p && *p) {
        if (strncmp(p, name, len) == 0 && p[len] == '=') {
            const char* v = p + len + 1;
            size_t n = strcspn(v, "&");
            if (n >= outSize) n = outSize - 1;
            memcpy(out, v, n);
            out[n] = 0;
            return 1;
        }
        p = strchr(p, '&');
        if (p) ++p;
    }
    out[0] = 0;
    return 0;
}

static void addVariable(ExtensionControlBlock* ecb, Buf* b, const char* name) {
    uint32_t size = 0;
    puts_(b, name);
    if (ecb->GetServerVariable(ecb->connId, name, NULL, &size)) {
        puts_(b, ":protocol\n");
        return;
    }
    if (ecb->lastError == HSE_ERROR_INVALID_INDEX) {
        puts_(b, ":missing\n");
        return;
    }
    if (ecb->lastError != HSE_ERROR_INSUFFICIENT_BUFFER || size == 0) {
        puts_(b, ":protocol\n");
        return;
    }
    char* value = malloc(size);
    uint32_t got = size;
    /* One byte short must still be refused with the same size. */
    uint32_t shortSize = size - 1;
    if (ecb->GetServerVariable(ecb->connId, name, value, &shortSize) || shortSize != size ||
        !ecb->GetServerVariable(ecb->connId, name, value, &got) || got != size || value[size - 1] != 0) {
        puts_(b, ":protocol\n");
    } else {
        puts_(b, "=");
        put(b, value, size - 1);
        puts_(b, "\n");
    }
    free(value);
}

static int writeAll(ExtensionControlBlock* ecb, const char* p, size_t n, size_t chunk) {
    while (n > 0) {
        uint32_t w = (uint32_t)(n < chunk ? n : chunk);
        if (!ecb->WriteClient(ecb->connId, p, &w, 0) || w == 0) {
            pthread_mutex_lock(&mu);
            ++failedWrites;
            pthread_cond_broadcast(&cv);
            pthread_mutex_unlock(&mu);
            return 0;
        }
        p += w;
        n -= w;
    }
    return 1;
}

HseBool GetExtensionVersion(ExtensionVersion* v) {
    v->extensionVersion = HSE_MAKE_VERSION(4, 0);
    snprintf(v->description, sizeof v->description, "Echo test extension");
    return 1;
}

HseBool TerminateExtension(uint32_t flags) {
    (void)flags;
    pthread_mutex_lock(&mu);
    ++terminations;
    int n = keptCount;
    Kept all[kMostKept];
    memcpy(all, kept, sizeof kept);
    keptCount = 0;
    pthread_mutex_unlock(&mu);
    /* Every request still kept is answered before the library goes. */
    static const char unloaded[] = "503 Service Unavailable\r\nContent-Length: 8\r\n\r\nunloaded";
    for (int i = 0; i < n; ++i) {
        answerKept(all[i].ecb, unloaded, sizeof unloaded - 1);
        free(all[i].answer);
    }
    const char* file = getenv("ECHO_TERMINATE_FILE");
    if (file) {
        FILE* f = fopen(file, "w");
        if (f) {
            fputs("terminated\n", f);
            fclose(f);
        }
    }
    return 1;
}

uint32_t HttpExtensionProc(ExtensionControlBlock* ecb) {
    char mode[32], code[8], chunkText[16], padText[16], vars[512];
    queryValue(ecb->queryString, "mode", mode, sizeof mode);
    queryValue(ecb->queryString, "code", code, sizeof code);
    size_t chunk = queryValue(ecb->queryString, "chunk", chunkText, sizeof chunkText) ? (size_t)atol(chunkText) : 5000;
    if (chunk == 0) chunk = 5000;
    if (strcmp(mode, "error") == 0) return HSE_STATUS_ERROR;

    /* The body: what the control block holds, then ReadClient until all. */
    unsigned char* body = malloc(ecb->totalBytes + 1);
    memcpy(body, ecb->data, ecb->availableBytes);
    uint32_t have = ecb->availableBytes;
    int reads = 0;
    while (have < ecb->totalBytes) {
        uint32_t n = ecb->totalBytes - have;
        if (!ecb->ReadClient(ecb->connId, body + have, &n) || n == 0) break;
        have += n;
        ++reads;
    }

    Buf b = {0};
    char line[1024];
    snprintf(line, sizeof line, "method=%s\nquery=%s\npath_info=%s\npath_translated=%s\ncontent_type=%s\n",
             ecb->method, ecb->queryString, ecb->pathInfo, ecb->pathTranslated, ecb->contentType);
    puts_(&b, line);
    snprintf(line, sizeof line, "total=%u\navailable=%u\nread=%u\nreads=%d\nsize_ok=%d\n", ecb->totalBytes,
             ecb->availableBytes, have, reads, ecb->size == sizeof(ExtensionControlBlock));
    puts_(&b, line);
    if (queryValue(ecb->queryString, "vars", vars, sizeof vars)) {
        char* save = NULL;
        for (char* name = strtok_r(vars, ",", &save); name; name = strtok_r(NULL, ",", &save))
            addVariable(ecb, &b, name);
    }
    puts_(&b, "body=");
    put(&b, (const char*)body, have);
    free(body);
    if (queryValue(ecb->queryString, "pad", padText, sizeof padText)) {
        size_t pad = (size_t)atol(padText);
        char* dots = malloc(pad + 1);
        memset(dots, '.', pad);
        put(&b, dots, pad);
        free(dots);
    }

    if (strcmp(mode, "noheader") == 0) {
        writeAll(ecb, b.p, b.n, chunk);
        free(b.p);
        return HSE_STATUS_SUCCESS;
    }

    char header[256];
    size_t declared = strcmp(mode, "short") == 0 ? b.n + 10 : b.n;
    snprintf(header, sizeof header, "%s%s\r\nContent-Length: %zu\r\nContent-Type: text/plain\r\nX-Echo: 1\r\n\r\n",
             code[0] ? code : "200", code[0] ? " " : " OK", declared);
    HseSendHeaderInfo info = {NULL, 0, header, 0};
    ecb->httpStatus = (uint32_t)(code[0] ? atoi(code) : 200);

    if (strcmp(mode, "keep") == 0 || strcmp(mode, "forget") == 0 || strcmp(mode, "early") == 0) {
        size_t headerSize = strlen(header);
        char* answer = malloc(headerSize + b.n + 1);
        memcpy(answer, header, headerSize);
        memcpy(answer + headerSize, b.p, b.n + 1);
        free(b.p);
        if (strcmp(mode, "early") == 0) {
            answerKept(ecb, answer, headerSize + b.n);
            free(answer);
        } else if (strcmp(mode, "forget") == 0) {
            free(answer);
        } else {
            pthread_mutex_lock(&mu);
            if (keptCount < kMostKept) kept[keptCount++] = (Kept){ecb, answer, headerSize + b.n};
            else free(answer);
            pthread_cond_broadcast(&cv);
            pthread_mutex_unlock(&mu);
        }
        return HSE_STATUS_PENDING;
    }

    ecb->ServerSupportFunction(ecb->connId, HSE_REQ_SEND_RESPONSE_HEADER, &info, NULL, NULL);
    if (strcmp(mode, "block") == 0) {
        size_t first = b.n < chunk ? b.n : chunk;
        writeAll(ecb, b.p, first, chunk);
        pthread_mutex_lock(&mu);
        ++blocked;
        pthread_cond_broadcast(&cv);
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 20;
        while (!released && pthread_cond_timedwait(&cv, &mu, &until) == 0) {
        }
        --blocked;
        pthread_mutex_unlock(&mu);
        writeAll(ecb, b.p + first, b.n - first, chunk);
    } else {
        writeAll(ecb, b.p, b.n, chunk);
    }
    free(b.p);
    return HSE_STATUS_SUCCESS;
}
