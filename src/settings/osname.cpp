/*
 * Decides which system buttons of the options page this desktop supports: whether the GSettings
 * sound schema has an event-sounds key, and whether a known LightDM or GDM configuration file
 * exists and is writable. osname turns either one into its version text.
 */
#include "settings/osname.h"

#include <QFileInfo>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace vododa {

bool canSilenceEventSounds()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    // TRUE lets the lookup search parent schema sources too; the reference is released before
    // returning.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.sound", TRUE);
    if (!schema)
        return false;
    const bool has = g_settings_schema_has_key(schema, "event-sounds");
    g_settings_schema_unref(schema);
    return has;
}

bool canSetAutologon()
{
    for (const char *path : {"/etc/lightdm/lightdm.conf", "/etc/gdm3/daemon.conf",
                             "/etc/gdm3/custom.conf", "/etc/gdm/custom.conf"}) {
        const QFileInfo f(QString::fromLatin1(path));
        if (f.exists() && f.isWritable())
            return true;
    }
    return false;
}

QString osname()
{
    return (canSilenceEventSounds() || canSetAutologon()) ? QStringLiteral("Windows NT") : QString();
}

} // namespace vododa
