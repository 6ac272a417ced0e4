#pragma once
// The main window's status bar: panes known by command id (the first is the
// message pane, which stretches), and a progress bar with its label placed by
// hand at the right end of the message pane while a long operation reports
// progress. Every text is shown as plain text: panes and the progress label
// carry list and server names.
#include <QStatusBar>
#include <QString>
#include <vector>

class QLabel;
class QProgressBar;

class CStatusBarWithProgress : public QStatusBar {
    Q_OBJECT

public:
    static constexpr int kProgressId = 17234;
    static constexpr int kProgressTextId = 17235;
    // Pane styles.
    static constexpr int kPaneNormal = 0x0000;
    static constexpr int kPaneNoBorders = 0x0100;
    static constexpr int kPanePopOut = 0x0200;
    static constexpr int kPaneDisabled = 0x04000000;
    static constexpr int kPaneStretch = 0x08000000;

    explicit CStatusBarWithProgress(int progressWidth = 100, QWidget* parent = nullptr);

    // Replaces the panes: one per id, the first being the message pane.
    void SetIndicators(const std::vector<int>& ids);
    // The index of the pane of id; -1 when none.
    int CommandToIndex(int id) const;
    int PaneCount() const { return static_cast<int>(panes_.size()); }
    // -1 for style or width keeps that value. Nothing for an unknown id.
    void SetPaneInfoById(int paneId, int style, int width);
    // False for an index out of range.
    bool GetPaneInfo(int index, int& id, int& style, int& width) const;
    // Sets the pane's text; fitWidth makes it exactly as wide as the text in
    // the bar's font.
    void SetPaneText(int paneId, const QString& text, bool fitWidth = false);
    QString PaneText(int paneId) const;
    // The widget showing pane index.
    QLabel* PaneLabel(int index) const;

    // Shows or hides the progress; gives the previous state.
    bool ShowProgress(bool show);
    bool IsProgressShown() const { return progressShown_; }
    void SetProgressText(const QString& text);
    QString GetProgressText() const;
    QProgressBar* ProgressCtrl() const { return progress_; }
    QLabel* ProgressLabel() const { return progressText_; }
    // How often the progress widgets were placed (tests).
    int Repositions() const { return repositions_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane {
        int id = 0;
        int style = kPaneNormal;
        int width = 0;
        QLabel* label = nullptr;
    };
    void ApplyPane(const Pane& pane);
    void RepositionProgress();

    int progressWidth_;
    bool progressShown_ = false;
    int repositions_ = 0;
    QProgressBar* progress_;
    QLabel* progressText_;
    std::vector<Pane> panes_;
};
