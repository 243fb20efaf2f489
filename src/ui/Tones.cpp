/*
 * Colour arithmetic on WCAG relative luminance: contrast ratios, straight RGB mixing and two
 * searches in steps of 0.02. faded steps from a share back towards the foreground until the
 * contrast target is met. readable steps away from the background, towards white or black. The
 * named colours (outline, focusRing, destructive, secondaryText) apply these searches to palette
 * roles. makeSecondary attaches a follower that rewrites a widget's text roles now and again
 * whenever the palette or the parent changes.
 */
#include "ui/Tones.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tessarin::Tones {

namespace {

double luminance(const QColor& color) {
    auto channel = [](double c) {
        // sRGB to linear light. For example, 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    // The weights sum to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Re-derives the colour when the desktop's palette changes.
class SecondaryFollower : public QObject {
public:
    SecondaryFollower(QWidget* widget, QPalette::ColorRole background)
        : QObject(widget), widget_(widget), background_(background) {
        widget->installEventFilter(this);
        apply();
    }

    // ParentChange matters because the inherited palette comes from the parent, which has just
    // changed.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange ||
            event->type() == QEvent::ParentChange)
            apply();
        // Returns false so the widget still gets the event.
        return false;
    }

private:
    void apply() {
        // From what the parent (or the application) would give it, not from its own palette,
        // which already holds the colour set last time.
        QWidget* parent = widget_->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(widget_);
        QPalette own = widget_->palette();
        // The disabled colour is mixed from the inherited palette's Disabled roles. Active and
        // Inactive share the one colour secondaryText gives.
        const QColor disabled = secondary(inherited.color(QPalette::Disabled, QPalette::WindowText),
                                          inherited.color(QPalette::Disabled, background_));
        // Both text roles are set, so labels and item views alike show the secondary colour.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
            own.setColor(QPalette::Active, role, secondaryText(inherited, background_));
            own.setColor(QPalette::Inactive, role, secondaryText(inherited, background_));
            own.setColor(QPalette::Disabled, role, disabled);
        }
        widget_->setPalette(own);
    }

    QWidget* widget_;
    QPalette::ColorRole background_;
};

} // namespace

QColor mix(const QColor& a, const QColor& b, double share) {
    const QColor x = a.toRgb(), y = b.toRgb();
    // Straight interpolation of the sRGB components, with alpha dropped. Share 0 gives `a` and 1
    // gives `b`; black towards white at 0.34 gives a grey of 0.34.
    return QColor::fromRgbF(float(x.redF() + (y.redF() - x.redF()) * share),
                            float(x.greenF() + (y.greenF() - x.greenF()) * share),
                            float(x.blueF() + (y.blueF() - x.blueF()) * share));
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 terms bound the ratio: white against black is 1.05 / 0.05 = 21, and equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor faded(const QColor& foreground, const QColor& background, double share, double least) {
    // The target is capped at the foreground's own contrast, so faint theme text still finds a
    // mix. Black on white at share 0.34 gives a grey with luminance ≈ 0.095, contrast ≈ 7.3, and
    // is returned at the first step.
    const double target = std::min(least, contrast(foreground, background));
    for (; share > 0; share -= 0.02) {
        const QColor mixed = mix(foreground, background, share);
        if (contrast(mixed, background) >= target) return mixed;
    }
    // Share 0 is never tried in the loop; the unmixed foreground is the fallback.
    return foreground.toRgb();
}

QColor secondary(const QColor& foreground, const QColor& background) {
    // A third of the way: clearly quieter than body text, well above 4.5:1 for ordinary
    // themes; backed off when the theme's own text is faint.
    return faded(foreground, background, 0.34, 4.5);
}

QColor readable(const QColor& colour, const QColor& background, double least) {
    // Towards white over a dark ground, towards black over a light one: the hue stays.
    const QColor white(Qt::white), black(Qt::black);
    // Whichever of white and black stands further from the background.
    const QColor away = contrast(white, background) > contrast(black, background) ? white : black;
    // Starts at the colour itself (share 0) and moves towards the chosen extreme. If no step
    // reaches `least`, the pure extreme is returned.
    for (double share = 0; share <= 1.0; share += 0.02) {
        const QColor mixed = mix(colour, away, share);
        if (contrast(mixed, background) >= least) return mixed;
    }
    return away;
}

QColor destructive(const QPalette& palette, QPalette::ColorRole background) {
    // A fixed red, at the default 4.5:1 over the chosen ground.
    return readable(QColor(0xd9, 0x30, 0x25), palette.color(background));
}

QColor focusRing(const QPalette& palette) {
    return readable(palette.color(QPalette::Highlight), palette.color(QPalette::Base), 3.0);
}

QColor outline(const QPalette& palette) {
    // Starts 70% of the way from the text towards the base and backs off until the result reaches
    // 3:1.
    return faded(palette.color(QPalette::Text), palette.color(QPalette::Base), 0.7, 3.0);
}

QColor secondaryText(const QPalette& palette, QPalette::ColorRole background) {
    // Base pairs with Text; any other role pairs with WindowText.
    const QPalette::ColorRole text =
        background == QPalette::Base ? QPalette::Text : QPalette::WindowText;
    return secondary(palette.color(text), palette.color(background));
}

void makeSecondary(QWidget* widget, QPalette::ColorRole background) {
    // Owned by the widget as its child. Each call adds another follower.
    new SecondaryFollower(widget, background);
}

} // namespace tessarin::Tones
