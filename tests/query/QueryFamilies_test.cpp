#include "query/QueryFamilies.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "query/GameDetection.h"

namespace {

// The shortest bytes a form is there for: its prefix, filled up to its
// fewest bytes.
std::string OwnBytes(const AnswerForm& form) {
    std::string bytes(form.prefix);
    if (bytes.size() < form.least) bytes.resize(form.least, 'x');
    return bytes;
}

AnswerMatch Recognise(const AnswerForm& form, std::string_view bytes) {
    return form.layer == AnswerLayer::Datagram ? RecogniseAnswer(bytes) : RecogniseConnectionless(bytes);
}

}  // namespace

TEST(QueryFamilies, EveryFamilyHasItsRowWithItsParts) {
    std::set<AnswerKind> kinds;
    for (int i = 0; i < kQueryFamilyCount; ++i) {
        const QueryFamily& family = g_QueryFamilies[size_t(i)];
        SCOPED_TRACE(family.name);
        EXPECT_EQ(family.family, i);
        EXPECT_FALSE(family.answers.empty());
        // Only the row of what no family owns sends nothing.
        EXPECT_EQ(family.requests.empty(), i == PF_NONE);
        EXPECT_EQ(g_FamilyDefaultGames[size_t(i)], family.defaultGame);
        for (const AnswerForm& form : family.answers) {
            EXPECT_NE(form.parse, nullptr);
            EXPECT_NE(form.kind, AnswerKind::None);
            EXPECT_LE(form.offset, std::max(form.prefix.size(), form.least));
            kinds.insert(form.kind);
        }
    }
    // Every kind recognition can give has its form.
    for (int kind = int(AnswerKind::None) + 1; kind <= int(AnswerKind::OGP); ++kind)
        EXPECT_TRUE(kinds.contains(AnswerKind(kind))) << "AnswerKind " << kind;
}

TEST(QueryFamilies, EachFormIsReachedByItsOwnBytesInTableOrder) {
    // Walking the families in order, no form may take what a later form is
    // there for (the Quake 2 status before the Quake print it starts like).
    for (const QueryFamily& family : g_QueryFamilies) {
        for (const AnswerForm& form : family.answers) {
            const std::string bytes = OwnBytes(form);
            SCOPED_TRACE(std::string(family.name) + " " + testing::PrintToString(bytes));
            EXPECT_EQ(FindAnswerForm(form.layer, bytes), &form);
            const AnswerMatch match = Recognise(form, bytes);
            EXPECT_EQ(match.kind, form.kind);
            EXPECT_EQ(match.offset, form.offset);
            EXPECT_EQ(match.form, form.form);
        }
    }
    // The datagram walk ends in the form that takes anything; the bytes
    // after ff ff ff ff have none.
    const AnswerForm& last = g_QueryFamilies.back().answers.back();
    EXPECT_TRUE(last.prefix.empty());
    EXPECT_EQ(FindAnswerForm(AnswerLayer::Datagram, ""), &last);
    EXPECT_EQ(FindAnswerForm(AnswerLayer::Datagram, "\x01\x02\x03"), &last);
    EXPECT_EQ(FindAnswerForm(AnswerLayer::Connectionless, ""), nullptr);
    EXPECT_EQ(FindAnswerForm(AnswerLayer::Connectionless, "Z"), nullptr);
}

TEST(QueryFamilies, EveryRequestRowBelongsToOneFamilyAndIsSentAsItHolds) {
    int owners[QP_COUNT] = {};
    for (const QueryFamily& family : g_QueryFamilies) {
        for (const QueryRequest& request : family.requests) {
            SCOPED_TRACE(std::string(family.name) + " row " + std::to_string(request.row));
            ASSERT_GE(request.row, 0);
            ASSERT_LT(request.row, QP_COUNT);
            ++owners[request.row];
            EXPECT_EQ(GetQueryPacket(request.row), request.bytes);
            EXPECT_EQ(g_QueryPackets[size_t(request.row)].builder, request.builder);
            EXPECT_FALSE(request.bytes.empty());
        }
    }
    for (int row = 0; row < QP_COUNT; ++row) EXPECT_EQ(owners[row], 1) << "row " << row;
}
