#ifndef QVOX_PLUGIN_API_H
#define QVOX_PLUGIN_API_H
/* The one interface between the program and its plug-in libraries, shared by
 * both sides. Plain C: a plug-in may be written in any language that can
 * export C functions. Records keep their field order with pointer-sized
 * texts; booleans are one byte. Texts are zero-terminated and owned by the
 * side that passes them: a plug-in copies what it wants to keep.
 *
 * Threads. The program has a loop thread, which runs its windows, and one
 * messenger thread. A messenger plug-in (one offering GetMessengerInfo) is
 * called on the loop thread only while its library loads, and on the
 * messenger thread after that; any other plug-in only on the loop thread.
 * No two calls into one plug-in ever run at once:
 *   - QVOX_Plugin_Load, Get_Plugin_Functions and the first GetMessengerInfo:
 *     the loop thread, as the library loads, before any other call.
 *   - A messenger plug-in's ApplyState, StoreState, every later
 *     GetMessengerInfo, Notify and settings entry: the messenger thread, one
 *     at a time in the order the program asked for them. A switch may wait
 *     for another program; the program does not wait for it at exit, and
 *     the library then stays loaded to the end. While a call holds the
 *     thread, only the newest notifications of each code wait for it (a
 *     few dozen); older ones are dropped.
 *   - Any other plug-in's Notify and settings entry: the loop thread.
 *   - QVOX_Plugin_Unload is not called; the libraries stay loaded until the
 *     program ends.
 * Callbacks come back on the calling thread. On the messenger thread only
 * Log and the four value callbacks serve (after the program began to exit
 * they return QVOX_PLUGIN_UNKNOWN_ID and Log drops the text); the list and
 * server callbacks give null, 0 or nothing there. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t QvoxBool;

#define QVOX_PLUGIN_INTERFACE_VERSION 3
#define QVOX_PLUGIN_HOST_VERSION "1.0.0.18"

/* The layout of the records and calls below. Every plug-in library exports a
 * constant QVOX_Plugin_Abi_Version (QVOX_PLUGIN_EXPORT_ABI_VERSION defines
 * it); the host reads it before it calls anything in the library and leaves
 * a library without it, or with another value, unloaded. Raise it with any
 * change a built plug-in would misread. */
#define QVOX_PLUGIN_ABI_VERSION 1
#define QVOX_PLUGIN_ABI_SYMBOL "QVOX_Plugin_Abi_Version"
#ifdef __cplusplus
#define QVOX_PLUGIN_EXPORT_ABI_VERSION                                                        \
    extern "C" __attribute__((visibility("default"))) const uint32_t QVOX_Plugin_Abi_Version = \
        QVOX_PLUGIN_ABI_VERSION;
#else
#define QVOX_PLUGIN_EXPORT_ABI_VERSION \
    __attribute__((visibility("default"))) const uint32_t QVOX_Plugin_Abi_Version = QVOX_PLUGIN_ABI_VERSION;
#endif

/* Results of the registry callbacks. */
#define QVOX_PLUGIN_OK 0
#define QVOX_PLUGIN_UNKNOWN_ID (-1) /* also: the plug-in's key does not exist */
#define QVOX_PLUGIN_INVALID_DATA 13 /* missing value, other type, unterminated text */
#define QVOX_PLUGIN_MORE_DATA 234   /* the buffer is too small; the size says how much is needed */

/* Notification codes. */
#define QVOX_NOTIFY_MAIN_WINDOW_SHOWN 1   /* data null */
#define QVOX_NOTIFY_DATAGRAM_RECEIVED 7   /* data: PluginDatagram, before it is parsed */
#define QVOX_NOTIFY_DATAGRAM_UNPARSED 8   /* data: PluginDatagram no protocol recognised */

/* Column ids the player list gives plug-in columns: the first, then one more each. */
#define QVOX_PLUGIN_FIRST_COLUMN_ID 30

typedef struct PluginDatagram {
    const uint8_t* bytes;
    size_t length;
} PluginDatagram;

/* Filled by the plug-in's load; the texts stay valid while it is loaded. */
typedef struct PluginInfo {
    const char* name; /* also the name of the plug-in's settings key */
    const char* author;
    const char* description;
    const char* version;
    const char* webAddress;
    intptr_t kind;                        /* 3: a messenger plug-in */
    void (*settingsEntry)(int argument);  /* null: no settings of its own */
    void* reserved;
} PluginInfo;

typedef struct MessengerInfo {
    const char* id;
    const char* displayName;
    const char* statusNames[16]; /* null for free places; a status index counts from 0 */
    int32_t returnIndex;         /* default status when leaving a server */
    int32_t connectIndex;        /* default status when joining one */
} MessengerInfo;

/* Filled by the plug-in; a null slot is a function it does not offer. */
typedef struct PluginFunctions {
    /* leaving: 0 joining a server, 1 leaving it; awayText may be null. */
    QvoxBool (*ApplyState)(int leaving, const char* awayText, QvoxBool hide);
    QvoxBool (*GetMessengerInfo)(MessengerInfo* info);
    QvoxBool (*StoreState)(int leaving, int statusIndex);
    void (*Notify)(int code, void* data);
} PluginFunctions;

/* A player-list column a plug-in asks for; the host copies it. */
typedef struct PluginColumn {
    const char* key;   /* the column's settings key */
    const char* title; /* also its menu text */
    int32_t width;     /* pixels */
    int32_t alignment; /* 1 centred, 2 right, other values left */
    int32_t reserved;
    int32_t columnId;  /* set in the host's copy */
} PluginColumn;

typedef struct PluginServerListInfo {
    const char* name;
    int32_t serverCount;
    int32_t listIndex;
} PluginServerListInfo;

typedef struct PluginRule {
    const char* name;
    const char* value;
} PluginRule;

/* Attribute ids of a player record. */
enum {
    QVOX_PLAYER_ID = 1,
    QVOX_PLAYER_NAME = 2,
    QVOX_PLAYER_KILLS = 3,
    QVOX_PLAYER_DEATHS = 4,
    QVOX_PLAYER_GLOBAL_ID = 5,
    QVOX_PLAYER_PING = 6,
    QVOX_PLAYER_TEAM = 7,
    QVOX_PLAYER_MODEL = 8,
    QVOX_PLAYER_SLOT = 9,
    QVOX_PLAYER_TIME = 10
};

typedef struct PluginPlayerAttribute {
    const char* name;
    int32_t id;
    QvoxBool isText; /* text holds the value, else number */
    int32_t number;
    const char* text;
} PluginPlayerAttribute;

typedef struct PluginPlayer {
    const PluginPlayerAttribute* attributes;
    size_t attributeCount;
} PluginPlayer;

/* A server as the host describes it. Owned by the host: valid until the next
 * call that gives one. Texts the host has nothing for are empty, never null.
 * The reserved slots keep the layout plug-ins were built against: texts are
 * always empty, the number 0. */
typedef struct PluginServerInfo {
    const PluginRule* rules; /* in the server's order, each name once */
    size_t ruleCount;
    const PluginPlayer* players;
    size_t playerRecordCount;
    const char* name;
    const char* reserved4;
    int32_t serverType; /* 1 dedicated, 2 listen, 3 relay proxy, 0 other */
    int32_t os;         /* 1 Windows, 2 Linux, 3 Mac, 0 other */
    int32_t playerCount;
    int32_t maxPlayers;
    const char* map;
    const char* reserved10;
    const char* reserved11;
    const char* reserved12;
    const char* reserved13;
    const char* reserved14;
    int32_t reserved15;
    const char* description;
    const char* reserved17;
    const char* gameDir;
    const char* reserved19;
    QvoxBool password;
    const char* reserved21;
} PluginServerInfo;

/* The host's services, given to the plug-in's load; the table lives for the
 * whole run. Every call names the calling plug-in by its id. */
typedef struct PluginHostCallbacks {
    void (*Log)(int id, const char* text);
    int (*WriteString)(int id, const char* text, const char* valueName);
    /* size: the buffer's length in, the value's length (terminator included) out. */
    int (*ReadString)(int id, const char* valueName, char* buffer, uint32_t* size);
    int (*WriteDword)(int id, const char* valueName, uint32_t value);
    int (*ReadDword)(int id, const char* valueName, uint32_t* value);
    int (*AddPlayerColumn)(int id, const PluginColumn* column);
    const PluginServerInfo* (*GetCurrentServerInfo)(int id);
    const PluginServerListInfo* (*GetCurrentServerListInfo)(int id);
    const PluginServerInfo* (*GetServerInfo)(int id, int listIndex, int position);
    int (*GetServerListCount)(int id);
    const PluginServerListInfo* (*GetServerListInfo)(int id, int listIndex);
    /* "host:port"; a text without a port adds nothing. */
    void (*AddServer)(int id, int listIndex, const char* address);
    void (*DeleteServer)(int id, int listIndex, int position);
    void (*ClearServerList)(int id, int listIndex);
} PluginHostCallbacks;

/* The three functions a plug-in library exports besides its ABI version. */
typedef QvoxBool (*QVOX_Plugin_Load_Fn)(int interfaceVersion, const char* hostVersion, PluginInfo* info,
                                        const PluginHostCallbacks* callbacks, int id);
typedef QvoxBool (*QVOX_Plugin_Unload_Fn)(void);
typedef QvoxBool (*Get_Plugin_Functions_Fn)(PluginFunctions* functions);

#ifdef __cplusplus
}
#endif

#endif /* QVOX_PLUGIN_API_H */
