#pragma once
// Answers the window's modal dialogs from a timer, so that no test waits for a person. Every box
// and folder dialog it meets is recorded and closed; a test that expects none checks the record.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

struct SeenMessageBox {
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();

    // The button the next message boxes are closed with; QMessageBox::Escape presses Escape.
    void answerBoxesWith(QMessageBox::StandardButton answer) { m_boxAnswer = answer; }
    // Folders the next folder dialogs return, in order; an empty string cancels. When the list
    // runs out, dialogs are cancelled.
    void answerFolderDialogsWith(const QStringList &folders) { m_folderAnswers = folders; }

    // Waits (processing events) until count boxes have been seen, at most timeoutMs.
    bool waitForBoxes(int count, int timeoutMs = 10000);

    QList<SeenMessageBox> boxes;
    QStringList folderDialogStarts;

private:
    void answerActiveModal();

    QTimer m_poll;
    QMessageBox::StandardButton m_boxAnswer = QMessageBox::Ok;
    QStringList m_folderAnswers;
};
