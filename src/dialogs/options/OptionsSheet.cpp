#include "dialogs/options/OptionsSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/options/PasswordDlg.h"
#include "dialogs/options/SettingsPassword.h"
#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

namespace {
enum : int { kOkId = 1, kCancelId = 2, kApplyId = 62114 };
constexpr unsigned kStrTitle = 64305;

// A page's holder: as large as the page would like, as small as the screen
// needs, the page scrolling then.
class CPageScrollArea final : public QScrollArea {
public:
    explicit CPageScrollArea(QWidget* page) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(true);
        setWidget(page);
    }
    QSize sizeHint() const override { return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()); }
};
}  // namespace

COptionsSheet::COptionsSheet(const COptionsPageFactory& factory, const OptionsServices& services,
                             CEventSource* settings, QWidget* parent)
    : QDialog(parent), state_(settings), tabs_(new QTabWidget(this)) {
    const std::string title = CTranslator::Global().GetString(kStrTitle);
    setWindowTitle(title.empty() ? QStringLiteral("QVOX Settings") : QString::fromStdString(title));
    // Without scroll arrows while the sheet's size is taken (below), so that
    // it opens as wide as its whole strip.
    tabs_->tabBar()->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    pages_ = factory.Build(services);
    for (size_t i = 0; i < pages_.size(); ++i) {
        COptionsPage* page = pages_[i].second;
        // Translated before the sheet is laid out, so it is as wide as its
        // longest translated text from the start.
        page->Translate();
        tabs_->addTab(new CPageScrollArea(page),
                      QString::fromStdString(CTranslator::Global().GetString(unsigned(page->PageId()))));
        state_.Add({[page] { return page->TakeFields(); }, [page] { page->Apply(); }});
        connect(page, &COptionsPage::Modified, this, [this, i] {
            state_.Modified(i);
            apply_->setEnabled(true);
        });
        connect(page, &COptionsPage::Refusing, this, [this, i] { tabs_->setCurrentIndex(int(i)); });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                         this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    SetControlId(ok_, kOkId, QStringLiteral("OK"));
    SetControlId(cancel_, kCancelId, QStringLiteral("Cancel"));
    SetControlId(apply_, kApplyId, QStringLiteral("!Apply"));
    apply_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &COptionsSheet::Apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    TranslateDialog(this, 0);
    // Every tab in sight where the screen has the room; where it has less (a
    // large font at scale 2) the sheet may be narrower and the strip scrolls
    // with arrows, every tab whole, instead of being cut at the window's edge.
    // As large as the pages would like, within the screen, and no smaller
    // than they need: the screen fitting shrinks it further where the screen
    // has less room than that.
    QSize liked, needed;
    for (const auto& [slot, each] : pages_) {
        needed = needed.expandedTo(each->minimumSizeHint());
        liked = liked.expandedTo(each->sizeHint());
    }
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs_);
    const QSize strip = tabs_->tabBar()->sizeHint();
    const QMargins margins = layout->contentsMargins();
    const auto sheetFor = [&](QSize page) {
        return QSize(std::max(strip.width(), page.width() + frame) + margins.left() + margins.right(),
                     strip.height() + page.height() + frame + layout->spacing() + buttons->sizeHint().height() +
                         margins.top() + margins.bottom());
    };
    tabs_->tabBar()->setUsesScrollButtons(true);
    const QSize room = screen()->availableGeometry().size();
    resize(sheetFor(liked.expandedTo(needed)).boundedTo(room).expandedTo(sheetFor(needed)));
    connect(tabs_, &QTabWidget::currentChanged, this, &COptionsSheet::ShowTab);
    if (!pages_.empty()) ShowTab(0);
}

COptionsPage* COptionsSheet::Page(OptionsSlot slot) const {
    for (const auto& [pageSlot, page] : pages_)
        if (pageSlot == slot) return page;
    return nullptr;
}

COptionsPage* COptionsSheet::CurrentPage() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && size_t(index) < pages_.size() ? pages_[size_t(index)].second : nullptr;
}

void COptionsSheet::ShowPage(const COptionsPage* page) {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].second == page) tabs_->setCurrentIndex(int(i));
}

void COptionsSheet::ShowTab(int index) {
    if (index < 0 || size_t(index) >= pages_.size()) return;
    pages_[size_t(index)].second->Init();
    state_.Shown(size_t(index));
}

void COptionsSheet::Refused(size_t page) { tabs_->setCurrentIndex(int(page)); }

void COptionsSheet::Apply() {
    if (const std::optional<size_t> refused = state_.Apply()) return Refused(*refused);
    apply_->setEnabled(state_.ApplyEnabled());
}

void COptionsSheet::accept() {
    if (const std::optional<size_t> refused = state_.Ok()) return Refused(*refused);
    QDialog::accept();
}

void COptionsSheet::Open(QWidget* owner, const OptionsServices& services, CEventSource* settings) {
    const options::SettingsPasswordRules password;
    const auto ask = [owner]() -> std::optional<std::string> {
        CPasswordDlg prompt(owner);
        if (prompt.exec() != QDialog::Accepted) return std::nullopt;
        return prompt.Password();
    };
    if (!password.MayOpen(ask, services.ui)) return;
    COptionsSheet sheet(StandardOptionsPages(), services, settings, owner);
    sheet.exec();
}
