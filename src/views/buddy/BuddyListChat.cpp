/*
 * Mirrors one buddy's numbered chat lines into a text document and sends what is typed below it.
 * The connection owns the lines; the window keeps just shownEnd_ and shownEntries_, from which
 * RefreshHistory works out what to cut at the top and what to append at the end. That arithmetic
 * needs exactly two paragraphs per line, so AppendEntry must not let any text open a third. Enter
 * reaches Send through the event filter or keyPressEvent, and Send refreshes the history because
 * SendChatText adds its lines to the connection, not to the view.
 */
#include "views/buddy/BuddyListChat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "master/MasterConnection.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/controls/SmallControls.h"
#include "ui/list/ReadableColor.h"
#include "views/buddy/BuddyListRules.h"

namespace {

// Return is the main key and Enter the keypad's. Modifiers are not looked at, so Shift+Enter sends
// too.
bool IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

using master::ChatOrigin;

// A head's paragraph carries who said the line; a body's never does.
constexpr int kHeadOrigin = QTextFormat::UserProperty + 1;

// The history is black on white whatever the palette: the colours are
// fixed, each readable on what it is drawn on.
constexpr ColorRef kHistoryBase = 0xFFFFFF;
constexpr ColorRef kHeadBand = 0xF2ECE8;
// A stranger's band is amber: their name may be anyone's.
constexpr ColorRef kStrangerBand = 0xCCEEFF;

QColor Readable(ColorRef text, ColorRef base) { return ToQColor(colorlist::ReadableOn(text, base)); }

// The origin is stored as a property of the block, so ShownEntries can tell a head from a body
// without looking at the text. RefreshHistory applies the same format again to the head left first
// after a cut.
QTextBlockFormat HeadBlock(ChatOrigin origin) {
    QTextBlockFormat format;
    format.setProperty(kHeadOrigin, int(origin));
    format.setBackground(ToQColor(origin == ChatOrigin::Stranger ? kStrangerBand : kHeadBand));
    return format;
}

// Each colour is adjusted against the band HeadBlock gives that origin. Change a band there and
// the base passed here has to follow.
QTextCharFormat HeadChars(ChatOrigin origin) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    switch (origin) {
        case ChatOrigin::Buddy:
            format.setForeground(Readable(0x122A9E, kHeadBand));
            break;
        case ChatOrigin::Own:
            format.setForeground(Readable(0xA85F1F, kHeadBand));
            break;
        case ChatOrigin::Program:
            format.setForeground(Readable(0x5A5A5A, kHeadBand));
            format.setFontItalic(true);
            break;
        case ChatOrigin::Stranger:
            format.setForeground(Readable(0x004A7A, kStrangerBand));
            break;
    }
    return format;
}

// The program's own notes in a body (lines or bytes cut): no text received
// is drawn so.
QTextCharFormat NoteChars() {
    QTextCharFormat format;
    format.setForeground(Readable(0x6E6E6E, kHistoryBase));
    format.setFontItalic(true);
    return format;
}

// Appends the entry of a line under head; first: the document is empty.
void AppendEntry(QTextCursor& cursor, const master::ChatLine& line, const std::string& head, bool first) {
    // An empty document already holds one block, which becomes the first head. Inserting a block
    // here would leave an empty paragraph on top and shift the two-per-entry count.
    if (first) {
        cursor.setBlockFormat(HeadBlock(line.origin));
        cursor.setBlockCharFormat(HeadChars(line.origin));
    } else {
        cursor.insertBlock(HeadBlock(line.origin), HeadChars(line.origin));
    }
    cursor.insertText(QString::fromStdString(head), HeadChars(line.origin));
    // Explicit default formats: without them the new block would inherit the head's band and its
    // origin property, and the body would read back as another head.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const buddylist::ChatBody body = buddylist::ChatBodyOf(line.text);
    QString text;
    for (const std::string& part : body.lines) {
        // A line separator breaks the line inside the block, while a line feed given to insertText
        // would start a new paragraph.
        if (!text.isEmpty()) text += QChar::LineSeparator;
        text += QString::fromStdString(part);
    }
    cursor.insertText(text, QTextCharFormat());
    const auto note = [&](const std::string& note) {
        cursor.insertText(QChar(QChar::LineSeparator) + QString::fromStdString(note), NoteChars());
    };
    if (body.cutLines > 0) note(buddylist::ChatCutNote(body.cutLines));
    if (line.cutFrom > 0) note(buddylist::ChatCutBytesNote(line.cutFrom));
}

}  // namespace

// The widgets are children of the dialog and go with it; the connection is held by reference and
// must outlive the window. The two refreshes come last because they need the finished widgets, and
// with shownEnd_ at 0 the first one appends every line the chat still holds.
CBuddyListChat::CBuddyListChat(master::CMasterServerConnectionNew& connection, uint32_t buddyId, QWidget* parent)
    : QDialog(parent), connection_(connection), buddyId_(buddyId), history_(new CColorEdit(this)),
      input_(new QPlainTextEdit(this)) {
    setWindowIcon(TalkIcon());
    setSizeGripEnabled(true);
    SetControlId(this, kTemplateId);
    SetControlId(history_, kHistoryId);
    SetControlId(input_, kInputId);
    history_->setReadOnly(true);
    // Lines are only appended and dropped: no undo to keep them twice, and
    // a long run without blanks still breaks at the edge.
    history_->setUndoRedoEnabled(false);
    history_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    history_->SetBkColor(0xFFFFFF);
    input_->setTabChangesFocus(true);
    // Three lines of input; the history takes what the window grows by.
    const int line = input_->fontMetrics().lineSpacing();
    // Three text lines, the frame above and below, and 8 pixels of slack: with a line spacing of
    // 16 and a frame of 1 this is 48 + 2 + 8 = 58.
    input_->setFixedHeight(line * 3 + 2 * input_->frameWidth() + 8);
    // The editor would take Enter as a line break before the dialog's keyPressEvent saw it, so the
    // key is caught on its way in.
    input_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(history_, 1);
    layout->addWidget(input_);
    resize(380, 300);
    RefreshCaption();
    RefreshHistory();
}

// Draws the picture once for normal and once for doubled resolution, 16 and 32 pixels square. The
// ratio is set before the painter starts, so both passes use the same 16 by 16 coordinates.
QIcon CBuddyListChat::TalkIcon() {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1, 1.5, 14, 10), 3, 3);
        QPainterPath tail;
        // The tail starts at y 11, half a unit inside the bubble that ends at 11.5, so the union
        // has one outline with no line between the two.
        tail.moveTo(4, 11);
        tail.lineTo(3.5, 15);
        tail.lineTo(8, 11);
        tail.closeSubpath();
        p.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 1));
        p.setBrush(QColor(0x5B, 0x9B, 0xE0));
        p.drawPath(bubble.united(tail));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (const qreal x : {4.5, 8.0, 11.5}) p.drawEllipse(QPointF(x, 6.5), 1.1, 1.1);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void CBuddyListChat::RefreshCaption() {
    setWindowTitle(QString::fromStdString(buddylist::ChatTitle(connection_, buddyId_)));
}

// A stranger's mark comes from the origin stored with the line, a buddy's from the names known
// when the head is built. Heads already in the document are not rebuilt when names change later.
std::string CBuddyListChat::HeadOf(const master::ChatLine& line) const {
    switch (line.origin) {
        case ChatOrigin::Stranger:
            return buddylist::ChatHead(line.sender, buddyId_, buddylist::NameMark::Stranger);
        case ChatOrigin::Buddy: {
            // Only a name like the user's or another buddy's is marked.
            const buddylist::NameMark mark = buddylist::MarkFor(connection_, buddyId_, line.sender);
            return buddylist::ChatHead(line.sender, buddyId_,
                                       mark == buddylist::NameMark::SameName ? mark : buddylist::NameMark::None);
        }
        case ChatOrigin::Own:
        case ChatOrigin::Program:
            break;
    }
    return buddylist::ChatHead(line.sender);
}

const master::ChatHistory& CBuddyListChat::Chat() const { return connection_.Chat(buddyId_); }

// Lines are numbered from the chat's start: First() is the oldest one kept and Added() the number
// after the newest. Calling this with nothing new changes no text but still scrolls to the end.
void CBuddyListChat::RefreshHistory() {
    const master::ChatHistory& chat = Chat();
    const std::vector<master::ChatLine>& lines = chat.Lines();
    QTextDocument* document = history_->document();
    const uint64_t firstShown = shownEnd_ - shownEntries_;
    const uint64_t gone = chat.First() > firstShown ? std::min(chat.First() - firstShown, shownEntries_) : 0;
    // One edit: the document is laid out once, not after every insert.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (gone > 0) {
        // The entries of the lines the chat dropped, from the top; the head
        // left first keeps its own format whatever the join did.
        const QTextBlock kept = document->findBlockByNumber(int(2 * gone));
        // Blocks count from 0, so after 2 dropped entries block 4 is the first to stay. When every
        // entry goes there is no such block, and the selection runs to the last cursor position,
        // one less than the character count.
        cursor.setPosition(kept.isValid() ? kept.position() : document->characterCount() - 1,
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        shownEntries_ -= gone;
        if (shownEntries_ > 0) cursor.setBlockFormat(HeadBlock(lines.front().origin));
    }
    cursor.movePosition(QTextCursor::End);
    for (uint64_t number = std::max(shownEnd_, chat.First()); number < chat.Added(); ++number) {
        const master::ChatLine& line = lines[size_t(number - chat.First())];
        AppendEntry(cursor, line, HeadOf(line), shownEntries_ == 0);
        ++shownEntries_;
    }
    cursor.endEditBlock();
    shownEnd_ = chat.Added();
    QScrollBar* bar = history_->verticalScrollBar();
    // Set after the edit block has ended, so that the maximum takes in the new entries.
    bar->setValue(bar->maximum());
}

std::vector<CBuddyListChat::ShownEntry> CBuddyListChat::ShownEntries() const {
    std::vector<ShownEntry> entries;
    for (QTextBlock block = history_->document()->begin(); block.isValid(); block = block.next()) {
        const QVariant origin = block.blockFormat().property(kHeadOrigin);
        // A block with the origin property opens an entry and any other block belongs to the entry
        // before it. The single block of an empty document has no property and yields nothing.
        if (origin.isValid()) {
            entries.push_back({ChatOrigin(origin.toInt()), block.text(), {}});
        } else if (!entries.empty()) {
            QString& body = entries.back().body;
            if (!body.isEmpty()) body += u'\n';
            body += QString(block.text()).replace(QChar::LineSeparator, u'\n');
        }
    }
    return entries;
}

// Offline keeps the typed text for another try, and the refresh shows the program's line about it.
// Gone leaves both text and history as they are. Focus is set because Enter may have been pressed
// elsewhere in the window.
void CBuddyListChat::Send() {
    const std::string text = input_->toPlainText().toStdString();
    switch (buddylist::SendChatText(connection_, buddyId_, text)) {
        case buddylist::SendResult::Gone:
            return;
        case buddylist::SendResult::Offline:
            break;
        case buddylist::SendResult::Empty:
        case buddylist::SendResult::Sent:
            input_->clear();
            input_->setFocus();
            break;
    }
    RefreshHistory();
}

// flashing_ limits the alert to one per inactive spell, however many lines arrive meanwhile.
void CBuddyListChat::Flash() {
    if (!isActiveWindow() && !flashing_) {
        QApplication::alert(this);
        flashing_ = true;
    } else if (isActiveWindow() && flashing_) {
        flashing_ = false;
    }
}

bool CBuddyListChat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key)) {
            Send();
            // True ends the key's way here; otherwise the editor would add a line break to the
            // input Send has just cleared.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CBuddyListChat::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere in the window sends; Escape hides (QDialog's reject).
    if (IsEnter(event)) {
        Send();
        // Returns before QDialog's own handling, which would use Enter to press a default button.
        return;
    }
    QDialog::keyPressEvent(event);
}

// Clearing the flag on activation lets the next line that arrives while the window is inactive
// alert again.
void CBuddyListChat::changeEvent(QEvent* event) {
    // The window manager drops the urgency once the window is active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) flashing_ = false;
    QDialog::changeEvent(event);
}
