// The window's pages on their own, without controllers: what each emits for what the
// user did, and the frame-strip animation they and the update dialog share.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "guitestmain.h"
#include "shell/downloadpage.h"
#include "shell/framestrip.h"
#include "shell/homepage.h"
#include "shell/lostfocushidepushbutton.h"
#include "shell/platpage.h"
#include "shell/resultpage.h"

// Builds each page directly, sets its checkboxes or clicks its buttons as a user would, and counts
// the resulting signals with QSignalSpy. The data-driven tests get a fresh page for each row, so
// one row's ticks can't leak into the next. Spies are attached before the clicks they judge, and
// signal arguments are read only once the count shows that a signal arrived. The strip test
// differs: it steps an animation by hand, compares the style sheet left on a label, then lets the
// animation run by itself.
class TestPages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others, so registration is done before a spy has to
    // record a signal's arguments.
    void initTestCase() { registerCatalogMetaTypes(); }
    void platStartCarriesModelAndDevices_data();
    void platStartCarriesModelAndDevices();
    void downloadAsksForTheTickedModel_data();
    void downloadAsksForTheTickedModel();
    void homeMenuOffersTheOtherModel();
    void resultButtonsSayWhatWasAsked();
    void frameStripSlidesAndCarriesOn();
};

void TestPages::platStartCarriesModelAndDevices_data()
{
    QTest::addColumn<LlmModel>("model");
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<bool>("cpu");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QList<DeviceType>>("devices"); // empty: no start

    using D = QList<DeviceType>;
    // The device list is compared in order, so with both boxes ticked the GPU must come before the
    // CPU.
    QTest::newRow("orion on both") << LlmModel::OrionStar << true << true << false
                                   << D{DeviceType::GPU, DeviceType::CPU};
    QTest::newRow("qianwen on the CPU") << LlmModel::QianWen << false << true << false << D{DeviceType::CPU};
    QTest::newRow("orion on the GPU, extended") << LlmModel::OrionStar << true << false << true << D{DeviceType::GPU};
    // Extended is on here to show that it can't make a run startable without a device.
    QTest::newRow("nothing ticked") << LlmModel::QianWen << false << false << true << D{};
}

void TestPages::platStartCarriesModelAndDevices()
{
    QFETCH(LlmModel, model);
    QFETCH(bool, gpu);
    QFETCH(bool, cpu);
    QFETCH(bool, extended);
    QFETCH(QList<DeviceType>, devices);

    PlatPage page;
    // The extended tests take minutes: never on unless asked for.
    QVERIFY(!page.extended_checkbox->isChecked());
    page.extended_checkbox->setChecked(extended);
    // The model of the page shown before counts for nothing: the last one set does.
    page.setModel(model == LlmModel::QianWen ? LlmModel::OrionStar : LlmModel::QianWen);
    page.setModel(model);
    page.gpu_checkbox->setChecked(gpu);
    page.cpu_checkbox->setChecked(cpu);
    page.refreshStartButton(); // as when the page is shown
    QCOMPARE(page.plat_page_start_btn->isEnabled(), !devices.isEmpty());
    // Clicked even when disabled, as a queued click or a test of the guard would.
    page.plat_page_start_btn->setEnabled(true);
    QSignalSpy started(&page, &PlatPage::sig_startRequested);
    QTest::mouseClick(page.plat_page_start_btn, Qt::LeftButton);
    // The forced click must emit nothing here; returning also keeps started.at(0) below from
    // reading an empty list.
    if (devices.isEmpty()) {
        QCOMPARE(started.count(), 0);
        return;
    }
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).value<LlmModel>(), model);
    QCOMPARE(started.at(0).at(1).value<QList<DeviceType>>(), devices);
    QCOMPARE(started.at(0).at(2).toBool(), extended);
}

void TestPages::downloadAsksForTheTickedModel_data()
{
    QTest::addColumn<QString>("ticked"); // in this order
    // Models are compared as ints, so -1 works as the marker only while the enumerators used here
    // are not negative.
    QTest::addColumn<int>("expected");   // -1: no request

    QTest::newRow("qianwen") << QStringLiteral("q") << int(LlmModel::QianWen);
    QTest::newRow("orion") << QStringLiteral("o") << int(LlmModel::OrionStar);
    // Ticking one unticks the other: the last one counts.
    QTest::newRow("orion then qianwen") << QStringLiteral("oq") << int(LlmModel::QianWen);
    QTest::newRow("qianwen then orion") << QStringLiteral("qo") << int(LlmModel::OrionStar);
    QTest::newRow("none") << QString() << -1;
}

void TestPages::downloadAsksForTheTickedModel()
{
    QFETCH(QString, ticked);
    QFETCH(int, expected);

    DownloadPage page;
    // One letter is one tick: "oq" ticks orionstar, then qianwen, which must clear orionstar and
    // leave QianWen as the model asked for.
    for (QChar c : ticked)
        (c == QLatin1Char('q') ? page.qianwen_checkbox : page.orionstar_checkbox)->setChecked(true);
    // Rules out both being ticked but allows neither, which the "none" row needs.
    QCOMPARE(page.qianwen_checkbox->isChecked() && page.orionstar_checkbox->isChecked(), false);
    QCOMPARE(page.download_btn->isEnabled(), expected >= 0);
    // A disabled button would swallow the click, so enabling it puts the page's own check to the
    // test.
    page.download_btn->setEnabled(true);
    QSignalSpy asked(&page, &DownloadPage::sig_downloadRequested);
    QTest::mouseClick(page.download_btn, Qt::LeftButton);
    QCOMPARE(asked.count(), expected >= 0 ? 1 : 0);
    if (expected >= 0)
        QCOMPARE(int(asked.at(0).at(0).value<LlmModel>()), expected);
}

void TestPages::homeMenuOffersTheOtherModel()
{
    HomePage page;
    // isVisible() is true only when the parents are shown too, so the menu checks below need the
    // page on screen.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy other(&page, &HomePage::sig_otherModelRequested);
    QTest::mouseClick(page.select_model_btn, Qt::LeftButton);
    QVERIFY(page.select_new_model_btn->isVisible());
    // A second click on the model closes the menu without a choice.
    QTest::mouseClick(page.select_model_btn, Qt::LeftButton);
    QVERIFY(!page.select_new_model_btn->isVisible());
    QCOMPARE(other.count(), 0);
    // Opening the menu again after the cancelled choice shows that closing it left it usable.
    QTest::mouseClick(page.select_model_btn, Qt::LeftButton);
    QTest::mouseClick(page.select_new_model_btn, Qt::LeftButton);
    QCOMPARE(other.count(), 1);
    QVERIFY(!page.select_new_model_btn->isVisible());
}

void TestPages::resultButtonsSayWhatWasAsked()
{
    ResultPage page;
    QSignalSpy info(&page, &ResultPage::sig_infoRequested);
    QSignalSpy history(&page, &ResultPage::sig_historyRequested);
    QSignalSpy restart(&page, &ResultPage::sig_restartRequested);
    QSignalSpy home(&page, &ResultPage::sig_homeRequested);
    const QList<QPair<QPushButton *, QSignalSpy *>> rows = {{page.desc_btn, &info},
                                                            {page.history_btn, &history},
                                                            {page.restart_btn, &restart},
                                                            {page.result_page_back_btn, &home}};
    int clicks = 0;
    for (const auto &[button, spy] : rows) {
        QTest::mouseClick(button, Qt::LeftButton);
        ++clicks;
        // Its own signal once, and no other.
        QVERIFY2(spy->count() == 1, qPrintable(button->objectName()));
        // The sum catches stray signals: after the second click it must be 2, and a history button
        // that also emitted home would make it 3.
        QCOMPARE(info.count() + history.count() + restart.count() + home.count(), clicks);
    }
}

void TestPages::frameStripSlidesAndCarriesOn()
{
    QLabel label;
    // Both strips work on this variable, so it must outlive them. Starting at 5 of 7 frames puts
    // the wrap just two steps away.
    int position = 5;
    const QString image = QStringLiteral(":/strip.png");
    // The cuts run top, right, bottom, left. Right and left always add up to 60, leaving one
    // 10-wide frame of a 70-wide strip: frame 5 gives "0 50 0 10", frame 6 gives "0 60 0 0".
    const auto style = [&](int frame) {
        return QStringLiteral("border-image: url(:/strip.png) 0 %1 0 %2;").arg(frame * 10).arg(60 - frame * 10);
    };
    {
        FrameStrip strip(&label, image, 10, 7, position);
        // nextFrame() names the frame that the coming advance() will show, not the one on the
        // label.
        QCOMPARE(strip.nextFrame(), 5);
        strip.advance();
        QCOMPARE(label.styleSheet(), style(5));
        strip.advance();
        QCOMPARE(label.styleSheet(), style(6));
        QCOMPARE(strip.nextFrame(), 0); // wraps after the last frame
    }
    // A strip made later on the same position starts where the first one stopped.
    FrameStrip again(&label, image, 10, 7, position);
    // The first strip showed 5 and 6 and then wrapped, so this one begins at 0 rather than at the
    // initial 5.
    again.advance();
    QCOMPARE(label.styleSheet(), style(0));
    QVERIFY(!again.isActive());
    again.start(10);
    QVERIFY(again.isActive());
    // QTRY_VERIFY keeps the event loop running while it waits, so the started strip can move
    // without further advance() calls.
    QTRY_VERIFY(position >= 3);
    again.stop();
    QVERIFY(!again.isActive());
}

ZYNTRA_GUI_TEST_MAIN(TestPages)
#include "tst_pages.moc"
