#!/usr/bin/env python3
"""Writes the wizard's RT_RTF texts as <id>.rtf: ASCII RTF, code page 1251, Cyrillic as \\'xx.

Common formatting: "MS Reference Sans Serif" (Cyrillic charset), 8 pt, black; bold headlines where
marked; placeholder tokens bold; list items as a Wingdings "v" diamond and a tab with a 360-twip
hanging indent. Run it from anywhere; it rewrites the files next to itself.
"""
import os
import re

# Paragraph kinds: ("b", text) bold, ("p", text) plain, ("e",) empty, ("l", text) list item.
# In a plain paragraph "\t" is a tab; tokens <...> are always bold.
E = ("e",)
REPEAT = 'Нажмите кнопку "Повторить" для загрузки прошивки в другой прибор.'
EXIT = 'Нажмите кнопку "Выход" для завершения работы программы Zorvane.'
CHECK = "Убедитесь, что данная версия программы Zorvane предназначена для подключенного прибора."
LOADED = "Прошивка <ver> успешно загружена."
AGAIN = ('Нажмите кнопку "Повторить" и загрузите прошивку в прибор заново. Если прибор не отвечает, '
         'нажмите кнопку "Вперед" на странице "Отсутствие связи".')

TEXTS = {
    135: [("b", "Не совпадают идентификаторы прошивок!"), E,
          ("p", "Идентификатор прошивки подключенного прибора: <dev>"),
          ("p", "Идентификатор загружаемой прошивки: <dev1>")],
    141: [("b", "Не установлена связь между компьютером и прибором по протоколу TULM!"), E,
          ("l", 'Нажмите кнопку "Назад" для проверки правильности подключения и установки сетевых '
                'параметров обмена.'),
          ("l", 'Нажмите кнопку "Вперед", если известно, что у прибора сбой программы, и Zorvane не '
                'может связаться по протоколу TULM.')],
    142: [("b", "Не удалось считать идентификатор прибора!")],
    143: [("b", "Не удалось считать версию прибора!")],
    148: [("p", "Версия прошивки прибора: <ver>."),
          ("p", "Версия загружаемой прошивки: <LOADER_VER>."),
          ("p", "Ожидаемое время загрузки: <MM:CC>"), E,
          ("b", "Внимание! При прерывании процесса (пропадание питания, обрыв связи и/или др.) "
                "загрузку прошивки необходимо повторить сначала.")],
    151: [E, ("l", REPEAT), ("l", EXIT)],
    152: [("b", LOADED), E, E, ("l", REPEAT), ("l", EXIT)],
    157: [("b", "Не совпадают идентификаторы прошивок!"), E,
          ("p", "Идентификатор прошивки подключенного прибора:\t<DEV_VERSION>"),
          ("p", "Идентификатор загружаемой прошивки:\t\t<DEV_VERSION1>"), E,
          ("p", CHECK)],
    158: [("b", "Прошивки не совместимы!"), E,
          ("p", "Идентификатор прошивки подключенного прибора:\t<LOADER_VER>"),
          ("p", "Идентификатор загружаемой прошивки:\t\t<LOADER_VER1>"), E,
          ("p", CHECK)],
    159: [("b", "Не совпадает контрольная сумма!")],
    160: [("b", "Не установлена связь между прибором и компьютером!"), E,
          ("l", 'Нажмите кнопку "Назад" для проверки правильности подключения.'),
          ("l", EXIT)],
    180: [("b", "Внимание! При прерывании процесса загрузки прошивки (пропадание питания, обрыв связи "
                "и/или др.) прибор может перейти в неработоспособное состояние, т.к. предыдущая версия "
                "прошивки будет стерта, а новая не будет установлена.")],
    183: [("b", "Значения параметров обмена должны совпадать с сетевыми настройками прибора.")],
    # The search link that the settings page and the no-connection page add under their texts.
    215: [E, ("k", "Найти прибор, настройки которого неизвестны...")],
    # The link under every outcome page's text that copies the pass's report.
    216: [E, ("k", "Скопировать отчёт")],
    186: [("b", "Не удалось открыть порт. Возможно порт занят. Выберите другой порт или закройте "
                "приложения, которые могут его использовать.")],
    190: [("b", "Загрузчик прибора ответил больше раз, чем ему были посланы записи!"), E,
          ("p", "Нельзя установить, какие записи прошивки он принял, поэтому прошивка не считается "
                "загруженной. Прибор остался в режиме загрузчика."), E,
          ("l", 'Нажмите кнопку "Повторить" и загрузите прошивку в прибор заново.'),
          ("l", EXIT)],
    195: [("b", "Загрузка прошивки прервана: компьютер перешёл в спящий режим."), E,
          ("p", "Прибор ожидает прошивку в режиме загрузчика. Загрузку прошивки необходимо повторить "
                "сначала."), E,
          ("l", 'Нажмите кнопку "Повторить" для повторной загрузки прошивки в прибор.'),
          ("l", EXIT)],
    210: [("b", "Потеряна связь с преобразователем интерфейса!"), E,
          ("p", "Преобразователь отключен от компьютера или перестал работать во время загрузки "
                "прошивки. Прошивка не загружена."), E,
          ("l", 'Подключите преобразователь и нажмите кнопку "Повторить" для повторной загрузки '
                'прошивки. Если прибор не отвечает, нажмите кнопку "Вперед" на странице "Отсутствие '
                'связи".'),
          ("l", EXIT)],
    # The instrument's own word after its restart: on the end page, and on the failure page.
    220: [("b", LOADED), E, ("p", "Прибор перезапущен, версия прошивки <instrument_ver>."), E,
          ("l", REPEAT), ("l", EXIT)],
    221: [("b", LOADED), E,
          ("p", "Прибор не ответил после перезапуска с выбранными параметрами обмена, поэтому версию его "
                "прошивки проверить не удалось. Так бывает, если вместе с прошивкой были загружены "
                "заводские настройки: они могли изменить адрес прибора, скорость обмена или протокол."), E,
          ("l", REPEAT), ("l", EXIT)],
    222: [("b", "Новая прошивка не запустилась!"), E,
          ("p", "После перезапуска прибор сообщает прошивку <dev> версии <instrument_ver>, а загружалась "
                "прошивка <dev1> версии <ver>."), E,
          ("l", AGAIN), ("l", EXIT)],
    223: [("b", "Прибор не запустил новую прошивку!"), E,
          ("p", "После последней записи прибор не перезапустился: отвечает его загрузчик. Прошивка не "
                "установлена, прибор остался в режиме загрузчика."), E,
          ("l", AGAIN), ("l", EXIT)],
    224: [("b", "Загрузка прошивки не подтверждена!"), E,
          ("p", "Загрузчик не подтвердил приём последней записи прошивки, а после этого прибор не ответил "
                "с выбранными параметрами обмена. Неизвестно, установлена ли новая прошивка."), E,
          ("l", AGAIN), ("l", EXIT)],
}

HEADER = (r"{\rtf1\ansi\ansicpg1251\deff0\deflang1049"
          r"{\fonttbl{\f0\fswiss\fcharset204 MS Reference Sans Serif;}"
          r"{\f1\fnil\fcharset2 Wingdings;}}" "\r\n"
          r"{\colortbl ;\red0\green0\blue0;}" "\r\n"
          r"\viewkind4\uc1")
# Every paragraph starts from the common character format. \plain first: a control that is loaded
# again keeps the character format of its previous text at the insertion point.
PLAIN = r"\pard\plain\cf1\f0\fs16 "
LIST = r"\pard\fi-360\li360\tx360\plain\cf1\f0\fs16 "
# A link: blue and underlined, in the colour the texts' colour table adds for it.
LINK = r"\pard\plain\cf2\ul\f0\fs16 "
LINK_COLOURS = r"{\colortbl ;\red0\green0\blue0;\red0\green0\blue255;}"
TOKEN = re.compile(r"(<[A-Za-z0-9_:]+>)")


def escape(text):
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ch == "\t":
            out.append(r"\tab ")
        elif ord(ch) < 128:
            out.append(ch)
        else:
            out.append("\\'%02x" % ch.encode("cp1251")[0])
    return "".join(out)


def run(text, bold):
    """Text with its tokens in bold; the whole run bold when `bold`."""
    if bold:
        return r"\b " + escape(text) + r"\b0 "
    parts = []
    for piece in TOKEN.split(text):
        if TOKEN.fullmatch(piece):
            parts.append(r"\b " + escape(piece) + r"\b0 ")
        elif piece:
            parts.append(escape(piece))
    return "".join(parts)


def paragraph(par):
    kind = par[0]
    if kind == "e":
        return PLAIN
    if kind == "l":
        return LIST + r"{\f1 v}\tab " + run(par[1], False)
    if kind == "k":
        return LINK + escape(par[1]) + r"\ulnone "
    return PLAIN + run(par[1], kind == "b")


def document(pars):
    # The last paragraph ends with the document: a closing \par would add an empty paragraph.
    body = "\\par\r\n".join(paragraph(p) for p in pars)
    header = HEADER
    if any(p[0] == "k" for p in pars):
        header = header.replace(r"{\colortbl ;\red0\green0\blue0;}", LINK_COLOURS)
    return header + "\r\n" + body + "\r\n}\r\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for number, pars in TEXTS.items():
        data = document(pars).encode("ascii")
        with open(os.path.join(here, "%d.rtf" % number), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
