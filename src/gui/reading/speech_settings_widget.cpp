/*
 * Edits the stored voice, rate and pitch and lets the user hear them on an engine supplied from
 * outside. load() fills the controls from the settings and the engine's state, and runs again when
 * the engine is replaced, becomes ready or fails. trySample() sends the current control values to
 * the engine without storing them; only save() writes them to the settings.
 */
#include "reading/speech_settings_widget.h"

#include "platform/messages.h"
#include "reading/speech_engine.h"
#include "store_settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace reading {

namespace {
constexpr int sliderSteps = 10; // the slider's unit is a tenth of the engine's range

QSlider *makeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(-sliderSteps, sliderSteps);
    slider->setPageStep(2);
    return slider;
}

// Turns a stored rate or pitch into slider steps: "0.37" gives 3.7, rounded to 4; "3" gives 30,
// clamped to 10; text that is no number gives 0, the engine's own.
int sliderValue(const QString &stored)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    return ok ? std::clamp(int(std::lround(value * sliderSteps)), -sliderSteps, sliderSteps) : 0;
}
} // namespace

SpeechSettingsWidget::SpeechSettingsWidget(QWidget *parent) : QWidget(parent)
{
    voiceBox = new QComboBox(this);
    rateSlider = makeSlider(this);
    pitchSlider = makeSlider(this);
    sampleButton = new QPushButton(tr("Try"), this);
    problem = new QLabel(this);
    problem->setWordWrap(true);
    problem->setTextFormat(Qt::PlainText);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Voice"), voiceBox);
    form->addRow(tr("Rate"), rateSlider);
    form->addRow(tr("Pitch"), pitchSlider);
    form->addRow(QString(), sampleButton);
    form->addRow(problem);
    connect(sampleButton, &QPushButton::clicked, this, [this] { platform::guarded([this] { trySample(); }); });
    // Last, because load() uses every control made above. No engine is set at this point, so the
    // sample button starts out disabled.
    load();
}

QString SpeechSettingsWidget::sampleSentence() { return QStringLiteral("山高水长，风清月明。这是朗读的声音。"); }

void SpeechSettingsWidget::load()
{
    const store::ReaderSettings settings;
    const QString voice = settings.speechVoice();
    // load() runs repeatedly; without clearing, the voices would be listed twice.
    voiceBox->clear();
    // True for Ready, Speaking and Paused, the states in which a voice has been found.
    const bool ready = m_engine && m_engine->state() != SpeechEngine::State::Idle
                       && m_engine->state() != SpeechEngine::State::Starting
                       && m_engine->state() != SpeechEngine::State::Failed;
    if (ready)
        voiceBox->addItems(m_engine->voices());
    // A stored voice the engine does not list, or any stored voice before the engine is ready, is
    // still offered, so that save() does not replace it with another one.
    if (!voice.isEmpty() && voiceBox->findText(voice) < 0)
        voiceBox->addItem(voice);
    if (!voice.isEmpty())
        voiceBox->setCurrentText(voice);
    rateSlider->setValue(sliderValue(settings.speechRate()));
    pitchSlider->setValue(sliderValue(settings.speechPitch()));
    const bool failed = m_engine && m_engine->state() == SpeechEngine::State::Failed;
    sampleButton->setEnabled(ready);
    // Why there is nothing to try, and what to install.
    problem->setText(failed ? m_engine->failure() : QString());
    problem->setVisible(failed);
}

void SpeechSettingsWidget::setEngine(SpeechEngine *engine)
{
    // Drops the old engine's connections to this widget, so its signals no longer cause a reload;
    // setting the same engine twice does not connect it twice either.
    if (m_engine)
        m_engine->disconnect(this);
    m_engine = engine;
    // An engine still starting has its voices once it is ready.
    if (engine) {
        connect(engine, &SpeechEngine::ready, this, &SpeechSettingsWidget::load);
        connect(engine, &SpeechEngine::failed, this, &SpeechSettingsWidget::load);
    }
    load();
}

void SpeechSettingsWidget::trySample()
{
    if (!m_engine || m_engine->state() == SpeechEngine::State::Failed
        || m_engine->state() == SpeechEngine::State::Starting)
        return;
    // say() is allowed only while Ready, so a sample still being spoken is stopped first.
    m_engine->stop();
    if (!voiceBox->currentText().isEmpty())
        m_engine->setVoice(voiceBox->currentText());
    // Back from steps to the engine's range: 4 becomes 0.4, -10 becomes -1.
    m_engine->setRate(double(rateSlider->value()) / sliderSteps);
    m_engine->setPitch(double(pitchSlider->value()) / sliderSteps);
    m_engine->say(sampleSentence());
}

void SpeechSettingsWidget::save() const
{
    store::ReaderSettings settings;
    settings.setSpeechVoice(voiceBox->currentText());
    // Written in the form sliderValue() reads: step 4 is stored as 0.4 and loads as step 4 again.
    settings.setSpeechRate(store::floatToStr(double(rateSlider->value()) / sliderSteps));
    settings.setSpeechPitch(store::floatToStr(double(pitchSlider->value()) / sliderSteps));
}

} // namespace reading
