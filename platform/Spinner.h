#pragma once

#include <QWidget>

class QTimer;

// A small indeterminate progress spinner (a turning arc), drawn in the text colour.
// It turns only while visible. Main thread.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_angle = 0;
    QTimer* m_timer;
};
