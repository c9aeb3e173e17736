// "使用其他模型…": a GGUF the user already has (the ones found in the model stores, listed
// with name, size and where each was found), any file through the file dialog, or a
// repository of the model hub. Only shows and asks; the choice is checked elsewhere.
#pragma once

#include <QDialog>
#include <QList>
#include <memory>

#include "services/modelstores.h"

class OtherModelDialog : public QDialog {
    Q_OBJECT
public:
    // found: what the stores hold now. The repository field stays off until the program
    // can fetch from the hub.
    explicit OtherModelDialog(const QList<FoundModel> &found, QWidget *parent = nullptr);
    ~OtherModelDialog() override;

    // After exec() == Accepted: the file chosen, as a found entry (a file from the dialog
    // has the store Folder and no claimed digest).
    FoundModel chosen() const { return m_chosen; }
    bool chosenFromDialog() const { return m_fromDialog; }

    // "通义千问/qwen1.5-7b-chat-q4_0.gguf  4.2GB  hub cache"-like rows, for tests.
    int foundRows() const;

private slots:
    void onUseBtnClicked();
    void onFileBtnClicked();

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    QList<FoundModel> m_found;
    FoundModel m_chosen;
    bool m_fromDialog = false;
};
