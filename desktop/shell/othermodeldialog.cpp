/*
 * Lets the user pick a model that is already on this computer, either from the list of found
 * models or through a file dialog. Both ways end the same: they fill m_chosen, set m_fromDialog to
 * tell which way was used, and accept the dialog. Cancel and the frame's close button reject it
 * and leave both members as they were. Table rows and m_found share one order, so a row number is
 * also the index of its model.
 */
#include "shell/othermodeldialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "orchestration/formatbytesize.h"
#include "shell/dialogframe.h"

namespace {
// The text for the table's location column. The switch has no default, so a compiler can warn when
// a new Store value is not handled; Folder leaves the switch and shares the final return. Product
// names are not translated.
QString whereFound(const FoundModel &m)
{
    switch (m.store) {
    case FoundModel::Store::HubCache:
        return OtherModelDialog::tr("模型库缓存");
    case FoundModel::Store::LmStudio:
        return QStringLiteral("LM Studio");
    case FoundModel::Store::Ollama:
        return QStringLiteral("Ollama");
    case FoundModel::Store::Folder:
        break;
    }
    return OtherModelDialog::tr("模型文件夹");
}
} // namespace

// The dialog's widgets at fixed positions on the frame's panel, which is their Qt parent and
// deletes them. The pointers have no initial values and are valid only once the constructor has
// run.
struct OtherModelDialog::Ui {
    DialogFrame frame;
    QLabel *foundLabel;
    QTableWidget *table;
    QLabel *emptyLabel;
    QPushButton *fileBtn;
    QLineEdit *repoEdit;
    QPushButton *repoBtn;
    QLabel *repoNote;
    QPushButton *useBtn;
    QPushButton *cancelBtn;

    explicit Ui(QDialog *d) : frame(d, OtherModelDialog::tr("使用其他模型…"))
    {
        QWidget *p = frame.panel();
        foundLabel = new QLabel(OtherModelDialog::tr("本机已有的模型"), p);
        foundLabel->setObjectName(QStringLiteral("other_model_found_label"));
        foundLabel->setGeometry(30, 48, 540, 22);
        table = new QTableWidget(0, 3, p);
        table->setObjectName(QStringLiteral("other_model_table"));
        table->setGeometry(30, 74, 540, 170);
        table->setHorizontalHeaderLabels(
            {OtherModelDialog::tr("名称"), OtherModelDialog::tr("大小"), OtherModelDialog::tr("位置")});
        // The name column takes the width left over after size and location, which are as wide as
        // their contents.
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        table->verticalHeader()->hide();
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Lies inside the table's area (y 140 to 170 within 74 to 244), so the dialog's
        // constructor shows either the table or this label.
        emptyLabel = new QLabel(OtherModelDialog::tr("在模型库缓存、LM Studio 和 Ollama 中没有找到 GGUF 模型"), p);
        emptyLabel->setObjectName(QStringLiteral("other_model_empty_label"));
        emptyLabel->setGeometry(40, 140, 520, 30);
        emptyLabel->setAlignment(Qt::AlignCenter);
        fileBtn = new QPushButton(OtherModelDialog::tr("选择文件…"), p);
        fileBtn->setObjectName(QStringLiteral("other_model_file_btn"));
        fileBtn->setGeometry(30, 254, 120, 32);
        repoEdit = new QLineEdit(p);
        repoEdit->setObjectName(QStringLiteral("other_model_repo_edit"));
        repoEdit->setGeometry(30, 298, 410, 32);
        repoEdit->setPlaceholderText(OtherModelDialog::tr("模型库仓库，例如 Qwen/Qwen1.5-7B-Chat-GGUF"));
        repoBtn = new QPushButton(OtherModelDialog::tr("下载"), p);
        repoBtn->setObjectName(QStringLiteral("other_model_repo_btn"));
        repoBtn->setGeometry(450, 298, 120, 32);
        repoNote = new QLabel(OtherModelDialog::tr("从模型库下载暂未开放"), p);
        repoNote->setObjectName(QStringLiteral("other_model_repo_note"));
        repoNote->setGeometry(30, 332, 410, 20);
        useBtn = new QPushButton(OtherModelDialog::tr("使用"), p);
        useBtn->setObjectName(QStringLiteral("other_model_use_btn"));
        useBtn->setGeometry(340, 354, 110, 34);
        cancelBtn = new QPushButton(OtherModelDialog::tr("取消"), p);
        cancelBtn->setObjectName(QStringLiteral("other_model_cancel_btn"));
        cancelBtn->setGeometry(460, 354, 110, 34);
        for (QPushButton *b : {fileBtn, repoBtn, useBtn, cancelBtn})
            b->setCursor(Qt::PointingHandCursor);
        // Set on the panel, so it reaches every widget above. The last rule is needed because a
        // selector with an object name outranks the plain QPushButton:disabled one; without it the
        // use button would stay blue while disabled.
        p->setStyleSheet(QStringLiteral(
            "QLabel { color: #505050; font-size: 13px; }"
            "QLabel#other_model_repo_note, QLabel#other_model_empty_label { color: #999; }"
            "QTableWidget { border: 1px solid #e0e0e0; color: #505050; font-size: 12px; }"
            "QLineEdit { border: 1px solid #e0e0e0; border-radius: 4px; padding: 0 8px; color: #505050; }"
            "QLineEdit:disabled { background: #f5f5f5; }"
            "QPushButton { border: 1px solid #3c6eff; border-radius: 4px; color: #3c6eff; background: white; }"
            "QPushButton:disabled { border-color: #ccc; color: #bbb; }"
            "QPushButton#other_model_use_btn { background: #3c6eff; color: white; }"
            "QPushButton#other_model_use_btn:disabled { background: #ccc; border-color: #ccc; color: white; }"));
    }
};

OtherModelDialog::OtherModelDialog(const QList<FoundModel> &found, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui>(this)), m_found(found)
{
    // The rows must exist before the items are set, since setItem does not add rows. Cells follow
    // the order of found, and turning on sorting in the table would break the match with m_found
    // that onUseBtnClicked relies on.
    ui->table->setRowCount(int(found.size()));
    for (int row = 0; row < found.size(); ++row) {
        const FoundModel &m = found.at(row);
        auto *name = new QTableWidgetItem(m.label);
        // The label need not tell where the file lies, so the full path is available as a tooltip.
        name->setToolTip(m.path);
        ui->table->setItem(row, 0, name);
        ui->table->setItem(row, 1, new QTableWidgetItem(formatByteSize(m.size, 1)));
        ui->table->setItem(row, 2, new QTableWidgetItem(whereFound(m)));
    }
    ui->table->setVisible(!found.isEmpty());
    ui->emptyLabel->setVisible(found.isEmpty());
    // The hub's download path belongs to the download page; until it takes a repository
    // the field says so instead of pretending to fetch.
    ui->repoEdit->setEnabled(false);
    // The edit field and its button stay disabled for the life of the dialog, and the button has
    // no connection.
    ui->repoBtn->setEnabled(false);
    ui->useBtn->setEnabled(false);
    if (!found.isEmpty())
        ui->table->selectRow(0);
    // The first row is selected before the selection signal is connected below, so the button's
    // initial state has to be set by hand. From then on the signal keeps it enabled only while
    // something is selected.
    ui->useBtn->setEnabled(!found.isEmpty());
    connect(ui->table, &QTableWidget::itemSelectionChanged, this,
            [this] { ui->useBtn->setEnabled(!ui->table->selectedItems().isEmpty()); });
    // A double click on a row works like selecting it and pressing the use button; the slot takes
    // no item and asks the table for the current row instead.
    connect(ui->table, &QTableWidget::itemDoubleClicked, this, &OtherModelDialog::onUseBtnClicked);
    connect(ui->useBtn, &QPushButton::clicked, this, &OtherModelDialog::onUseBtnClicked);
    connect(ui->fileBtn, &QPushButton::clicked, this, &OtherModelDialog::onFileBtnClicked);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->frame.closeButton(), &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here because the unique_ptr needs the complete Ui type to delete it.
OtherModelDialog::~OtherModelDialog() = default;

int OtherModelDialog::foundRows() const
{
    return ui->table->rowCount();
}

void OtherModelDialog::onUseBtnClicked()
{
    // currentRow is -1 when the table has no current cell. The check also keeps the index within
    // m_found, and in either case the dialog simply stays open.
    const int row = ui->table->currentRow();
    if (row < 0 || row >= m_found.size())
        return;
    m_chosen = m_found.at(row);
    m_fromDialog = false;
    accept();
}

void OtherModelDialog::onFileBtnClicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("选择模型文件"), QString(), tr("GGUF 模型 (*.gguf)"));
    // An empty path means the file dialog was cancelled; this dialog stays open with its selection
    // unchanged.
    if (path.isEmpty())
        return;
    // Starts from a fresh FoundModel so that fields not set below hold their defaults. The path is
    // kept as picked, while target has symbolic links resolved, so the two differ when the user
    // picks a link; canonicalFilePath is empty if the file has vanished meanwhile. The content is
    // not read here, so the choice rests on the dialog's *.gguf filter alone.
    m_chosen = FoundModel();
    m_chosen.path = path;
    m_chosen.target = QFileInfo(path).canonicalFilePath();
    m_chosen.label = QFileInfo(path).fileName();
    m_chosen.size = QFileInfo(path).size();
    m_fromDialog = true;
    accept();
}
