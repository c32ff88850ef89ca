/*
 * Polls for the active modal widget every 10 ms and closes it according to the answers set
 * beforehand. Modal dialogs run their own event loop, so the timer keeps firing while the tested
 * code is blocked inside one. Message boxes and folder dialogs are recorded before they are
 * answered; another kind of modal is closed without a record.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

ModalAnswerer::ModalAnswerer()
{
    m_poll.setInterval(10);
    connect(&m_poll, &QTimer::timeout, this, &ModalAnswerer::answerActiveModal);
    m_poll.start();
}

bool ModalAnswerer::waitForBoxes(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // qWait processes events, which lets the poll timer fire while the test waits.
    while (boxes.size() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return boxes.size() >= count;
}

void ModalAnswerer::answerActiveModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        SeenMessageBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.textFormat = box->textFormat();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        if (QPushButton *defaultButton = box->defaultButton())
            seen.defaultButton = box->standardButton(defaultButton);
        boxes.append(seen);
        // If the box lacks the wanted button it is rejected, so that the test is not left waiting.
        if (m_boxAnswer == QMessageBox::Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (QAbstractButton *button = box->button(m_boxAnswer))
            button->click();
        else
            box->reject();
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        folderDialogStarts.append(dialog->directory().absolutePath());
        // Each dialog uses up one answer.
        const QString folder = m_folderAnswers.isEmpty() ? QString() : m_folderAnswers.takeFirst();
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(folder);
            // QFileDialog declares accept as protected, so it is invoked by name.
            QMetaObject::invokeMethod(dialog, "accept");
        }
        return;
    }
    modal->close();
}
