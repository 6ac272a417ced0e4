#pragma once
// The English texts of the "#str_" message ids that id Tech 4 servers send
// in place of their console texts.
#include <cstdint>
#include <span>

struct D3Message {
    int32_t id;
    const char* text;
};

// Sorted by id, ids unique.
extern const std::span<const D3Message> g_D3Messages;

// The English text of a message id; null when the table lacks it.
const char* GetD3MessageText(int32_t id);
