/*
 * Keeps the whole text apart from the shown one and cuts it anew whenever the text is set or the
 * label is resized.
 */
#include "window/elided_label.h"

#include <QResizeEvent>

namespace corvinax {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // Cut from m_full and not from text(), which may be cut already, so that a wider label gets
    // its words back.
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(contentsRect().width(), 0)));
}

}  // namespace corvinax
