/*
 * Looks the bytes up among the answer forms of one layer and copies the hit into a match; no hit
 * gives the default match.
 */
#include "query/AnswerRecognition.h"

#include "query/QueryFamilies.h"

namespace {

AnswerMatch MatchOf(const AnswerForm* form) {
    if (!form) return {};
    return {form->kind, form->offset, form->form};
}

}  // namespace

AnswerMatch RecogniseAnswer(std::string_view datagram) {
    return MatchOf(FindAnswerForm(AnswerLayer::Datagram, datagram));
}

AnswerMatch RecogniseConnectionless(std::string_view bytes) {
    return MatchOf(FindAnswerForm(AnswerLayer::Connectionless, bytes));
}
