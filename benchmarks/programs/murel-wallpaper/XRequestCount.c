/* How many X requests some processes send: `x-request-count SECONDS PID...` finds the X clients of
 * the given processes (X-Resource), records their requests for SECONDS seconds (RECORD) and prints
 * "PID REQUESTS" for each process that has a client. The server does the counting, so the counted
 * processes run as they would without it. Exits 1 when the server lacks either extension. */

#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_CLIENTS 256

typedef struct {
    XID base;
    long pid;
    unsigned long requests;
} Client;

static Client clients[MAX_CLIENTS];
static int clientCount = 0;

// Every client of the server with the process it belongs to, where the server knows it (local
// connections), by X-Resource's QueryClientIds. Xlib has no call for it without libXRes.
static int listClients(Display* dpy)
{
    int opcode, firstEvent, firstError;
    if (!XQueryExtension(dpy, "X-Resource", &opcode, &firstEvent, &firstError))
        return 0;
    LockDisplay(dpy);
    xXResQueryClientIdsReq* request;
    GetReq(XResQueryClientIds, request);
    request->reqType = (CARD8)opcode;
    request->XResReqType = X_XResQueryClientIds;
    request->numSpecs = 1;
    request->length += sz_xXResClientIdSpec / 4;
    // One spec: client 0 (every client), and its pid. Data32 takes longs, one per word.
    long all[2] = {0, X_XResLocalClientPIDMask};
    Data32(dpy, all, sz_xXResClientIdSpec);
    xXResQueryClientIdsReply reply;
    if (!_XReply(dpy, (xReply*)&reply, 0, xFalse)) {
        UnlockDisplay(dpy);
        SyncHandle();
        return 0;
    }
    size_t size = (size_t)reply.length * 4;
    CARD32* words = malloc(size ? size : 4);
    _XRead(dpy, (char*)words, (long)size);
    UnlockDisplay(dpy);
    SyncHandle();
    // Each value: client, mask, its length in bytes, then the value (the pid).
    size_t at = 0, end = size / 4;
    for (CARD32 i = 0; i < reply.numIds && at + 3 <= end; i++) {
        CARD32 client = words[at], mask = words[at + 1], length = words[at + 2] / 4;
        at += 3;
        if (at + length > end)
            break;
        if (mask == X_XResLocalClientPIDMask && length == 1 && clientCount < MAX_CLIENTS)
            clients[clientCount++] = (Client) {client, (long)words[at], 0};
        at += length;
    }
    free(words);
    return 1;
}

static void intercepted(XPointer unused, XRecordInterceptData* data)
{
    (void)unused;
    if (data->category == XRecordFromClient)
        for (int i = 0; i < clientCount; i++)
            if (clients[i].base == data->id_base)
                clients[i].requests++;
    XRecordFreeData(data);
}

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    double window = atof(argv[1]);
    Display* control = XOpenDisplay(NULL);
    Display* data = XOpenDisplay(NULL);
    int major, minor;
    if (!control || !data || !XRecordQueryVersion(control, &major, &minor) || !listClients(control))
        return 1;
    // Only the clients of the given processes.
    int kept = 0;
    for (int i = 0; i < clientCount; i++)
        for (int a = 2; a < argc; a++)
            if (clients[i].pid == atol(argv[a])) {
                clients[kept++] = clients[i];
                break;
            }
    clientCount = kept;
    if (clientCount == 0)
        return 0;
    XRecordClientSpec specs[MAX_CLIENTS];
    for (int i = 0; i < clientCount; i++)
        specs[i] = clients[i].base;
    // Every core request and every request of every extension.
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = 1;
    range->core_requests.last = 127;
    range->ext_requests.ext_major.first = 128;
    range->ext_requests.ext_major.last = 255;
    range->ext_requests.ext_minor.first = 0;
    range->ext_requests.ext_minor.last = 65535;
    XRecordContext context = XRecordCreateContext(control, 0, specs, clientCount, &range, 1);
    XSync(control, False);
    if (!context || !XRecordEnableContextAsync(data, context, intercepted, NULL))
        return 1;
    double end = seconds() + window;
    for (double now = seconds(); now < end; now = seconds()) {
        struct pollfd readable = {.fd = ConnectionNumber(data), .events = POLLIN};
        poll(&readable, 1, (int)((end - now) * 1000) + 1);
        XRecordProcessReplies(data);
    }
    XRecordDisableContext(control, context);
    XSync(control, False);
    XRecordProcessReplies(data);
    // One line per process, its clients added up.
    for (int i = 0; i < clientCount; i++) {
        if (clients[i].pid < 0)
            continue;
        unsigned long requests = clients[i].requests;
        for (int j = i + 1; j < clientCount; j++)
            if (clients[j].pid == clients[i].pid) {
                requests += clients[j].requests;
                clients[j].pid = -1;
            }
        printf("%ld %lu\n", clients[i].pid, requests);
    }
    return 0;
}
