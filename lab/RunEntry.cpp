#include "RunEntry.h"

#include "core/SysUtils.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Now by the store's clock, to the minute the row shows.
QDateTime NowToTheMinute()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()), QTimeZone::utc());
}

} // namespace

RunEntry::RunEntry(QWidget* Parent) : QWidget(Parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* when = new QHBoxLayout;
    FTime = new QDateTimeEdit(this);
    FTime->setObjectName(QStringLiteral("runTime"));
    FTime->setTimeSpec(Qt::UTC);
    FTime->setDisplayFormat(TimeFormat());
    FTime->setCalendarPopup(true);
    FTime->setAccessibleName(tr("Time of the run (UTC)"));
    FTime->setToolTip(tr("When the run was done, by the store's clock (UTC). Left alone it is now."));
    auto* timeLabel = new QLabel(tr("Time (UTC)"), this);
    timeLabel->setBuddy(FTime);
    FNow = new QPushButton(tr("Now"), this);
    FNow->setObjectName(QStringLiteral("now"));
    FOperator = new QLabel(this);
    FOperator->setObjectName(QStringLiteral("operator"));
    when->addWidget(timeLabel);
    when->addWidget(FTime);
    when->addWidget(FNow);
    when->addStretch(1);
    when->addWidget(FOperator);
    layout->addLayout(when);

    auto* row = new QHBoxLayout;
    FBoxArea = new QWidget(this);
    new QGridLayout(FBoxArea);
    FBoxArea->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(FBoxArea, 1);
    FPost = new QPushButton(tr("&Post run"), this);
    row->addWidget(FPost, 0, Qt::AlignTop);
    layout->addLayout(row);
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("entryMessage"));
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FMessage);

    FClock = new QTimer(this);
    FClock->setInterval(1000);
    connect(FClock, &QTimer::timeout, this, [this] {
        if (!FTimeTyped)
            ShowNow();
    });
    FClock->start();
    connect(FTime, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (FShowingNow > 0)
            return;
        FTimeTyped = true;
        FNow->setEnabled(true);
        Mark(FTime, false);
    });
    connect(FNow, &QPushButton::clicked, this, [this] {
        FTimeTyped = false;
        Mark(FTime, false);
        ShowNow();
    });
    connect(FPost, &QPushButton::clicked, this, &RunEntry::TryPost);
    ShowNow();
}

void RunEntry::ShowNow()
{
    ++FShowingNow;
    FTime->setDateTime(NowToTheMinute());
    --FShowingNow;
    FNow->setEnabled(false);
}

void RunEntry::SetLevels(const QStringList& Levels)
{
    if (Levels == FLevels && !FBoxes.empty())
        return;
    for (QLineEdit* box : FBoxes)
        delete box;
    for (QLineEdit* box : FComments)
        delete box;
    for (QLabel* label : FLabels)
        delete label;
    FBoxes.clear();
    FComments.clear();
    FLabels.clear();
    FLevels = Levels;
    auto* layout = static_cast<QGridLayout*>(FBoxArea->layout());
    int column = 0;
    for (const QString& level : Levels) {
        auto* label = new QLabel(tr("Level %1").arg(level), FBoxArea);
        auto* box = new QLineEdit(FBoxArea);
        box->setObjectName(QStringLiteral("level") + level);
        box->setAccessibleName(tr("Level %1").arg(level));
        label->setBuddy(box);
        auto* comment = new QLineEdit(FBoxArea);
        comment->setObjectName(QStringLiteral("comment") + level);
        comment->setAccessibleName(tr("Comment on level %1").arg(level));
        comment->setPlaceholderText(tr("Comment"));
        layout->addWidget(label, 0, column);
        layout->addWidget(box, 0, column + 1);
        layout->addWidget(comment, 1, column + 1);
        layout->setColumnStretch(column + 1, 1);
        column += 2;
        connect(box, &QLineEdit::returnPressed, this, &RunEntry::TryPost);
        connect(box, &QLineEdit::textEdited, this, [this, box] { Mark(box, false); });
        connect(comment, &QLineEdit::returnPressed, this, &RunEntry::TryPost);
        FLabels.push_back(label);
        FBoxes.push_back(box);
        FComments.push_back(comment);
    }
    // The values first, then their comments, then the button.
    QWidget* previous = nullptr;
    for (const auto* boxes : {&FBoxes, &FComments})
        for (QLineEdit* box : *boxes) {
            if (previous)
                setTabOrder(previous, box);
            previous = box;
        }
    if (previous)
        setTabOrder(previous, FPost);
    // The layouts above measured the row before it had these boxes, and keep
    // what they measured until they are told: each measures anew, from the
    // row up, else a window not shown yet would lay it out squeezed, and
    // again after its first paint.
    for (QWidget* widget = FBoxArea; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (QLayout* own = widget->layout()) {
            own->invalidate();
            own->activate();
        }
        widget->updateGeometry();
    }
}

void RunEntry::SetOperator(const QString& Login)
{
    FOperator->setText(tr("Operator: %1").arg(Login));
}

QString RunEntry::Operator() const
{
    return FOperator->text();
}

QString RunEntry::Message() const
{
    return FMessage->text();
}

void RunEntry::SetMessage(const QString& Text, bool Error)
{
    FMessage->setText(Text);
    FMessage->setStyleSheet(Error ? QStringLiteral("color: #b00000;") : QString());
}

void RunEntry::Clear()
{
    for (QLineEdit* box : FBoxes) {
        box->clear();
        Mark(box, false);
    }
    for (QLineEdit* box : FComments)
        box->clear();
    // The next run is done now, unless the user says otherwise again.
    FTimeTyped = false;
    Mark(FTime, false);
    ShowNow();
    if (!FBoxes.empty())
        FBoxes.front()->setFocus();
}

void RunEntry::Mark(QWidget* Box, bool Bad)
{
    Box->setProperty("invalid", Bad);
    Box->setStyleSheet(Bad ? QString::fromLatin1(Box->metaObject()->className()) + QStringLiteral(" { background: #fbd0d0; }") : QString());
}

std::optional<QString> RunEntry::TypedTime() const
{
    if (!FTimeTyped)
        return std::nullopt;
    return FTime->dateTime().toString(TimeFormat());
}

QDateTime RunEntry::RunTime() const
{
    return FTimeTyped ? FTime->dateTime() : NowToTheMinute();
}

std::vector<std::pair<QString, double>> RunEntry::Read()
{
    // The one number reading of the platform, with the separator of the user's locale.
    const TFormatSettings format{QLocale().decimalPoint().toStdString()};
    std::vector<std::pair<QString, double>> values;
    for (std::size_t i = 0; i < FBoxes.size(); ++i) {
        QLineEdit* box = FBoxes[i];
        const QString text = box->text().trimmed();
        try {
            if (text.isEmpty())
                throw Exception("");
            values.emplace_back(FLevels.at(static_cast<int>(i)), StrToFloat(text.toStdString(), format));
            Mark(box, false);
        } catch (const Exception& e) {
            Mark(box, true);
            box->setFocus();
            box->selectAll();
            SetMessage(text.isEmpty() ? tr("Level %1 has no value.").arg(FLevels.at(static_cast<int>(i)))
                                      : tr("Level %1: %2").arg(FLevels.at(static_cast<int>(i)), QString::fromStdString(e.Message())),
                       true);
            return {};
        }
    }
    return values;
}

std::vector<std::pair<QString, QString>> RunEntry::Comments() const
{
    std::vector<std::pair<QString, QString>> comments;
    for (std::size_t i = 0; i < FComments.size(); ++i)
        if (const QString text = FComments[i]->text().trimmed(); !text.isEmpty())
            comments.emplace_back(FLevels.at(static_cast<int>(i)), text);
    return comments;
}

bool RunEntry::TimeAllowed()
{
    if (!FTimeTyped)
        return true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (FTime->dateTime() <= now.addSecs(FutureMinutes * 60)) {
        Mark(FTime, false);
        return true;
    }
    Mark(FTime, true);
    FTime->setFocus();
    SetMessage(tr("The run's time %1 is in the future (now is %2 UTC): enter when the run was done.")
                   .arg(FTime->dateTime().toString(TimeFormat()), now.toString(TimeFormat())),
               true);
    return false;
}

void RunEntry::TryPost()
{
    if (!isEnabled() || FBoxes.empty())
        return;
    const auto values = Read();
    if (!values.empty() && TimeAllowed())
        emit PostRequested(values);
}
