#pragma once
// The read-aloud part of the reading settings: voice, rate and pitch, with a sample sentence to
// try them. Made to sit in the reading settings dialog: it shows the stored values, tries the
// shown ones on the engine given, and stores them on save(). Without an engine the voice list
// holds the stored voice only.
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace reading {

class SpeechEngine;

class SpeechSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit SpeechSettingsWidget(QWidget *parent = nullptr);

    // The engine the sample is said with and the voices come from (ReadAloud::startEngine()).
    void setEngine(SpeechEngine *engine);
    // Writes the voice, rate and pitch shown to Config.ini.
    void save() const;
    // What the sample button says.
    static QString sampleSentence();

    QComboBox *voiceBox = nullptr;
    QSlider *rateSlider = nullptr;  // -10 to 10: the engine's rate in tenths
    QSlider *pitchSlider = nullptr; // -10 to 10
    QPushButton *sampleButton = nullptr;
    QLabel *problem = nullptr; // the engine's failure, shown while it has failed

private:
    void load();
    void trySample();

    QPointer<SpeechEngine> m_engine;
};

} // namespace reading
