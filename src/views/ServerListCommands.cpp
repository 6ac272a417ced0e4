// The keys and the context menu of the server list's rows.
#include <algorithm>
#include <charconv>

#include "engine/ServerController.h"
#include "engine/ServerListQuery.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/StringEx.h"
#include "model/ForeignLists.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "views/ServerListRows.h"

namespace {

// The letter a name is found by: leading brackets, carets, underscores and
// grave accents are skipped; anything but an upper-case letter counts as its
// code minus 32, so lower-case letters match their key.
int FirstSignificant(std::string_view name) {
    size_t i = 0;
    while (i < name.size() && std::string_view("[\\]^_`").find(name[i]) != std::string_view::npos) ++i;
    // Nothing is left of an empty name or one made up of skipped characters. TypeAhead's keys run
    // from 0 to 255, so -1 matches none.
    if (i == name.size()) return -1;
    const int c = static_cast<unsigned char>(name[i]);
    // 'a' is 97 and becomes 65, the code of 'A', so "[abc]" and "Abc" are both found with the key
    // A.
    return c >= 'A' && c <= 'Z' ? c : c - 32;
}

// Breaks go between lines and not after the last: "a" and "b" give "a\r\nb". No lines give an
// empty text.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

}  // namespace

// The pointers lead to entries the list owns, so they hold only until entries are removed. Use
// them at once and collect them again after a change.
std::vector<CServerEntry*> ServerListRows::SelectedEntries() const {
    std::vector<CServerEntry*> out;
    for (const auto& e : List())
        if (e->selected) out.push_back(e.get());
    return out;
}

std::string ServerListRows::AddressesText(bool numeric) {
    std::vector<std::string> lines;
    for (const CServerEntry* e : SelectedEntries()) lines.push_back(e->GetAddressText(true, numeric));
    return Join(lines);
}

std::string ServerListRows::SslfText() {
    std::vector<std::string> lines;
    for (const CServerEntry* e : SelectedEntries()) lines.push_back(SslfServerLine(*e));
    return Join(lines);
}

// Reads the one row at mark_ and not the whole selection, which is why the menu offers it only for
// a single selected server. The refresh comes first because it may change the rows and the mark.
std::string ServerListRows::ColumnText(int column) {
    EnsureFresh();
    const Row* row = RowAt(mark_);
    return row ? ColumnTextOf(*row, ColumnId(column)) : std::string();
}

void ServerListRows::CopySelection() {
    EnsureFresh();
    clipboard_.SetText(AddressesText(false));
}

void ServerListRows::SelectAll() {
    Batch([&] { controller_.SelectAllServers(); });
}

void ServerListRows::DeleteSelected() {
    Batch([&] { controller_.DeleteSelectedServers(true, -1); });
}

// Looks for the next name starting with the letter, from the row after the mark and around the
// end. Repeating the key thus steps through all matches.
void ServerListRows::TypeAhead(char letter) {
    EnsureFresh();
    const int count = RowCount();
    if (mark_ < 0 || count == 0) return;
    // Compared with codes of upper-case letters, so the caller must pass a letter in upper case.
    const int key = static_cast<unsigned char>(letter);
    for (int step = 1; step <= count; ++step) {
        // With 5 rows and the mark on 3 the order is 4, 0, 1, 2, 3. The marked row comes last, so
        // it is found again when it is the only match.
        const int row = (mark_ + step) % count;
        CServerEntry* entry = order_[size_t(row)]->entry;
        if (FirstSignificant(entry->State().info.name) != key) continue;
        // The refill moves the mark to the new current server's row.
        Batch([&] { controller_.SetCurrentServer(*entry, kServerChangeAll, nullptr); });
        // mark_ is read after the batch, when it already points at the new row.
        if (host_) host_->ScrollToRow(mark_);
        return;
    }
}

// A negative number moves towards the top. The true makes by a distance, where SetId passes false
// with a position. Scrolling waits until the move is done, as it needs the new rows.
void ServerListRows::MoveSelection(int by) {
    EnsureFresh();
    Batch([&] { controller_.MoveSelectedServers(by, true, -1); });
    ScrollToBlock(by < 0);
}

// For selected rows 3 to 8 moving up, row 8 is scrolled to first and row 3 last. If the block is
// taller than the view, the end it is moving towards is the one that stays visible.
void ServerListRows::ScrollToBlock(bool up) {
    if (!host_) return;
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    if (rows.size() == 1) {
        host_->ScrollToRow(rows.front());
        return;
    }
    // The row scrolled to last ends in view: the top of a block moving up.
    if (up) {
        host_->ScrollToRow(rows.back());
        host_->ScrollToRow(rows.front());
    } else {
        host_->ScrollToRow(rows.front());
        host_->ScrollToRow(rows.back());
    }
}

void ServerListRows::ScrollToSelection() {
    const std::vector<int> rows = SelectedRows();
    if (host_ && !rows.empty()) host_->ScrollToRow(rows.front());
}

// ------------------------------------------------------------------ menu

std::vector<ServerListMenuItem> ServerListRows::BuildMenu() {
    EnsureFresh();
    using Item = ServerListMenuItem;
    const size_t selected = SelectedEntries().size();
    // Connect, the column copies, properties and trace route act on one server, so they are
    // enabled for exactly one selected.
    const bool one = selected == 1;
    auto text = [](unsigned id) { return CStringEx::LoadTranslated(id); };
    // MenuCommand joins action and parameter into one number, which RunCommand takes apart again;
    // the two must agree on the layout.
    auto command = [](std::string t, int action, int parameter, bool enabled) {
        return Item{Item::kCommand, std::move(t), MenuCommand(action, parameter), enabled};
    };
    auto separator = [] { return Item{Item::kSeparator, {}, 0, true}; };
    auto popup = [](std::string t) { return Item{Item::kPopupBegin, std::move(t), 0, true}; };
    auto popupEnd = [] { return Item{Item::kPopupEnd, {}, 0, true}; };

    std::vector<Item> menu;
    menu.push_back(command(text(61341), kActionConnect, 0, one));
    menu.push_back(popup(text(61273)));
    menu.push_back(command(text(61423), kActionCopy, kCopyAddress, true));
    menu.push_back(command("IP:Port", kActionCopy, kCopyIpPort, true));
    menu.push_back(command("SSLF", kActionCopy, kCopySslf, true));
    menu.push_back(separator());
    const auto& columns = columns_.Columns();
    // The parameter is the column's index among all columns, hidden ones included, because
    // ColumnText looks it up that way: with column 1 hidden, the next one still gets 2. The fixed
    // kCopy values share this number range, so no column index may equal one of them.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].shown) menu.push_back(command(columns[i].title, kActionCopy, int(i), one));
    menu.push_back(popupEnd());
    menu.push_back(separator());
    menu.push_back(command(text(61342) + "\tDel", kActionDelete, 0, true));
    const int current = controller_.GetCurrentListIndex();
    const int lists = int(controller_.GetServices().lists.GetCount());
    for (int action : {kActionMoveTo, kActionCopyTo}) {
        menu.push_back(popup(text(action == kActionMoveTo ? 61343 : 61344)));
        // The parameter has only 8 bits, so lists from 256 on are left out; 256 would come back as
        // 0 and name the wrong list. The current list stays in the menu but disabled.
        for (int i = 0; i < lists && i < 256; ++i)
            menu.push_back(command(controller_.GetServerList(i).GetCaption(), action, i, i != current));
        menu.push_back(popupEnd());
    }
    menu.push_back(separator());
    menu.push_back(popup(text(61347)));
    menu.push_back(command(text(61345) + "\t+", kActionChangeId, kIdIncrease, true));
    menu.push_back(command(text(61346) + "\t-", kActionChangeId, kIdDecrease, true));
    menu.push_back(command(text(61293), kActionChangeId, kIdSet, true));
    menu.push_back(separator());
    menu.push_back(command(text(61391), kActionChangeId, kIdResequence, true));
    menu.push_back(popupEnd());
    menu.push_back(command(text(61390), kActionResetPing, 0, true));
    menu.push_back(separator());
    menu.push_back(command(text(61348) + "...", kActionProperties, 0, one));
    // "A\tB\tC" is cut to "A\tB"; a text with fewer than two tabs stays whole.
    std::string trace = text(32900);
    // The menu text ends at the second tab (the rest is the status tip).
    if (const size_t tab = trace.find('\t'); tab != std::string::npos)
        if (const size_t second = trace.find('\t', tab + 1); second != std::string::npos) trace.resize(second);
    menu.push_back(command(trace, kActionTraceRoute, 0, one));
    menu.push_back(separator());
    const auto entries = SelectedEntries();
    // all_of is true for an empty range, so without the first test the command would be enabled
    // with nothing selected.
    const bool rcon = !entries.empty() &&
                      std::all_of(entries.begin(), entries.end(), [](const CServerEntry* e) { return e->HasRconAccess(); });
    menu.push_back(command(text(61282), kActionRconStatus, 0, rcon));
    return menu;
}

void ServerListRows::RunCommand(int command) {
    // Rows may have changed between building the menu and the choice, and the actions below rely
    // on them.
    EnsureFresh();
    // The action sits above the low 8 bits and the parameter in them: 0x0305 is action 3 with
    // parameter 5.
    const int action = command >> 8;
    const int parameter = command & 0xFF;
    switch (action) {
        case kActionConnect:
            if (connect_) connect_();
            break;
        case kActionCopy: Copy(parameter); break;
        case kActionDelete: DeleteSelected(); break;
        case kActionMoveTo:
        case kActionCopyTo:
            // The menu's list number is checked again, as lists may have been deleted since it was
            // built.
            if (parameter < int(controller_.GetServices().lists.GetCount()))
                Batch([&] { controller_.CopySelectedServers(action == kActionMoveTo, parameter); });
            break;
        case kActionChangeId: ChangeId(parameter); break;
        case kActionResetPing: ResetAveragePing(); break;
        case kActionProperties:
            // Uses the controller's current server and not the selection, so it counts on the menu
            // enabling it for one selected server only.
            if (dialogs_) dialogs_->ShowServerProperties(controller_.GetCurrentServer(), IViewDialogs::ServerPage::Main);
            break;
        case kActionRconStatus: RconStatus(); break;
        case kActionTraceRoute:
            if (dialogs_) dialogs_->ShowTraceRoute(controller_.GetCurrentServer().Address().host);
            break;
        default: break;
    }
}

void ServerListRows::Copy(int parameter) {
    switch (parameter) {
        case kCopyAddress: clipboard_.SetText(AddressesText(false)); break;
        case kCopyIpPort: clipboard_.SetText(AddressesText(true)); break;
        case kCopySslf: clipboard_.SetText(SslfText()); break;
        // Any other value is a column's index. One that is out of range finds no column and copies
        // an empty text.
        default: clipboard_.SetText(ColumnText(parameter)); break;
    }
}

void ServerListRows::ChangeId(int kind) {
    switch (kind) {
        case kIdIncrease:
        case kIdDecrease: MoveSelection(kind == kIdIncrease ? 1 : -1); break;
        case kIdSet: SetId(); break;
        // Collects the addresses in the order shown and moves them all to position 0, so the
        // stored numbering follows the present sorting. They are gathered as endpoints before the
        // batch, since the move may rebuild order_.
        case kIdResequence: {
            std::vector<CEndpoint> addresses;
            addresses.reserve(order_.size());
            for (const Row* row : order_) addresses.push_back(row->entry->Address().endpoint);
            Batch([&] { controller_.MoveServers(addresses, 0, false, -1); });
            break;
        }
        default: break;
    }
}

void ServerListRows::SetId() {
    if (!dialogs_) return;
    IViewDialogs::ValueRequest request;
    request.caption = CStringEx::LoadTranslated(61347);
    request.label = CStringEx::LoadTranslated(61349) + ":";
    const std::optional<std::string> answer = dialogs_->ChangeValue(request);
    // The list may have changed while the dialog was open.
    EnsureFresh();
    if (answer) {
        std::string_view text = *answer;
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        long long n = -1;
        // from_chars accepts neither leading spaces nor a plus sign, hence the trimming before. It
        // also stops quietly at the first non-digit, so end is compared with the end of the text:
        // "12x" is refused, and a number too large for n sets error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        // Valid positions run from 0 to the number of servers, both included: with 10 servers 10
        // is accepted and 11 brings the error message. The upper limit also keeps the cast to int
        // from cutting the value.
        if (!text.empty() && error == std::errc() && end == text.data() + text.size() && n >= 0 &&
            n <= static_cast<long long>(List().Size())) {
            Batch([&] { controller_.MoveSelectedServers(int(n), false, -1); });
        } else {
            ui_.ShowMessage(CStringEx::LoadTranslated(172), {}, core::MessageIcon::Error);
        }
    }
    // Reached after a move, a wrong entry and a cancelled dialog alike, so the selection is in
    // view in each case.
    ScrollToSelection();
}

void ServerListRows::ResetAveragePing() {
    // The average starts over from the latest ping: with an average of 80 and a last ping of 50 it
    // becomes 50.
    for (CServerEntry* e : SelectedEntries()) e->State().averagePing = float(e->State().ping);
    Batch([&] { controller_.RefreshCurrentServer(kServerChangePing); });
}

void ServerListRows::RconStatus() {
    const ServerListQueryServices* services = controller_.GetQueryServices();
    // Without query services nothing can be sent, so the command does nothing.
    if (!services) return;
    for (CServerEntry* e : SelectedEntries()) {
        // Each selected server gets its own query, which lives for one pass of the loop. Whether a
        // server has rcon access isn't tested here; the menu enables the command only if all
        // selected ones do.
        CServerListQuery query(*services, *e);
        query.SendRconText("/listplayers", 0, false);
    }
}
