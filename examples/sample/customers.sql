-- The sample customer database of the kit, about a thousand customers.
-- Built with `sqlite3 sample.db < customers.sql`; deterministic, so every
-- build gets the same rows in the same order. It deliberately holds the
-- awkward values real data has: accented letters, apostrophes, duplicate
-- names, Nulls, empty texts and values longer than 40 characters.
PRAGMA journal_mode = OFF;
BEGIN;

CREATE TABLE Customers (
  CustomerID INTEGER PRIMARY KEY,
  LastName   TEXT,
  FirstName  TEXT,
  Company    TEXT,
  City       TEXT,
  Country    TEXT,
  Phone      TEXT,
  Balance    REAL,
  Since      TEXT,
  TextField  TEXT
);

CREATE TEMP TABLE last_names(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO last_names(v) VALUES
 ('Abernathy'),('Ackermann'),('Alvarez'),('Andersson'),('Arnaud'),('Bachmann'),('Baker'),
 ('Bélanger'),('Bergström'),('Bianchi'),('Blanchard'),('Böhm'),('Brennan'),('Brown'),
 ('Castillo'),('Čapek'),('Chevalier'),('Christensen'),('Clarke'),('Costa'),('Dąbrowski'),
 ('Davies'),('Delacroix'),('Díaz'),('Dubois'),('Duarte'),('Eriksen'),('Esposito'),('Evans'),
 ('Fernández'),('Fischer'),('Fitzgerald'),('Fontaine'),('Fraser'),('García'),('Gauthier'),
 ('Gómez'),('Graham'),('Gruber'),('Guðmundsson'),('Hahn'),('Hansen'),('Hernández'),('Hoffmann'),
 ('Horváth'),('Hughes'),('Ibáñez'),('Jansen'),('Jensen'),('Johansson'),('Jones'),('Kaminski'),
 ('Keller'),('Kelly'),('Kovačević'),('Krüger'),('Lambert'),('Larsen'),('Laurent'),('Lefèvre'),
 ('Lindqvist'),('López'),('Lund'),('MacDonald'),('Martín'),('Martínez'),('Mayer'),('Meyer'),
 ('Moreau'),('Müller'),('Murphy'),('Nguyễn'),('Nielsen'),('Novák'),('Núñez'),('O''Brien'),
 ('O''Connor'),('O''Neill'),('Olsen'),('Ortega'),('Pereira'),('Petersen'),('Pham'),('Popescu'),
 ('Quintana'),('Ramírez'),('Richter'),('Rodríguez'),('Roussel'),('Ryan'),('Sánchez'),
 ('Schäfer'),('Schmidt'),('Schneider'),('Silva'),('Smith'),('Søndergaard'),('Straße'),
 ('Szabó'),('Taylor'),('Thomas'),('Torres'),('Vázquez'),('Vogel'),('Wagner'),('Walsh'),
 ('Weber'),('Williams'),('Wójcik'),('Yılmaz'),('Zimmermann'),('Žukauskas');

CREATE TEMP TABLE first_names(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO first_names(v) VALUES
 ('Aaron'),('Adèle'),('Agnieszka'),('Ahmet'),('Alice'),('Álvaro'),('Amélie'),('Ana'),('André'),
 ('Anja'),('Astrid'),('Benoît'),('Björn'),('Carmen'),('Céline'),('Chloé'),('Conor'),('Dagny'),
 ('Daniel'),('Dóra'),('Elena'),('Élodie'),('Emma'),('Erik'),('Fatima'),('François'),('Frida'),
 ('Gabriel'),('Giulia'),('Grace'),('Hannah'),('Héctor'),('Ingrid'),('Iñaki'),('Isabel'),
 ('Jakub'),('Jérôme'),('João'),('Jonas'),('José'),('Júlia'),('Karin'),('Klaus'),('Laura'),
 ('Léa'),('Liam'),('Lucía'),('Łukasz'),('Magnus'),('Manon'),('María'),('Matthías'),('Mia'),
 ('Miguel'),('Niamh'),('Noah'),('Noémie'),('Olga'),('Oscar'),('Pablo'),('Paul'),('Pilar'),
 ('Rafael'),('Renée'),('Rosa'),('Sean'),('Siobhán'),('Sofía'),('Søren'),('Stéphane'),
 ('Tomás'),('Ursula'),('Victor'),('Zoë');

CREATE TEMP TABLE cities(i INTEGER PRIMARY KEY, v TEXT, country TEXT);
INSERT INTO cities(v, country) VALUES
 ('Aarhus','Denmark'),('Amsterdam','Netherlands'),('Antwerpen','Belgium'),('Barcelona','Spain'),
 ('Bergen','Norway'),('Berlin','Germany'),('Bordeaux','France'),('Bruxelles','Belgium'),
 ('Budapest','Hungary'),('Cork','Ireland'),('Córdoba','Spain'),('Dublin','Ireland'),
 ('Düsseldorf','Germany'),('Edinburgh','United Kingdom'),('Genève','Switzerland'),
 ('Göteborg','Sweden'),('Graz','Austria'),('Hamburg','Germany'),('Helsinki','Finland'),
 ('Kraków','Poland'),('Köln','Germany'),('København','Denmark'),('Lisboa','Portugal'),
 ('Ljubljana','Slovenia'),('London','United Kingdom'),('Lyon','France'),('Madrid','Spain'),
 ('Málaga','Spain'),('Marseille','France'),('Milano','Italy'),('München','Germany'),
 ('Nantes','France'),('Oslo','Norway'),('Paris','France'),('Porto','Portugal'),('Praha','Czechia'),
 ('Reykjavík','Iceland'),('Roma','Italy'),('Rotterdam','Netherlands'),('Salzburg','Austria'),
 ('São Paulo','Brazil'),('Sevilla','Spain'),('Stockholm','Sweden'),('Tallinn','Estonia'),
 ('Toulouse','France'),('Valencia','Spain'),('Warszawa','Poland'),('Wien','Austria'),
 ('Zaragoza','Spain'),('Zürich','Switzerland');

CREATE TEMP TABLE trades(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO trades(v) VALUES
 ('Bakery'),('Books'),('Cycles'),('Dairy'),('Fisheries'),('Florists'),('Garden Centre'),
 ('Hardware'),('Imports'),('Joinery'),('Logistics'),('Optics'),('Pharmacy'),('Printing'),
 ('Textiles'),('Travel'),('Wine Merchants');

-- 992 generated customers; the multipliers are coprime to the list sizes,
-- so the names spread evenly and repeat in a fixed pattern.
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 992)
INSERT INTO Customers(CustomerID, LastName, FirstName, Company, City, Country, Phone, Balance, Since, TextField)
SELECT k,
       (SELECT v FROM last_names WHERE i = 1 + (k * 37) % (SELECT count(*) FROM last_names)),
       (SELECT v FROM first_names WHERE i = 1 + (k * 53) % (SELECT count(*) FROM first_names)),
       CASE WHEN k % 11 = 0 THEN NULL
            ELSE (SELECT v FROM last_names WHERE i = 1 + (k * 29) % (SELECT count(*) FROM last_names))
                 || ' ' || (SELECT v FROM trades WHERE i = 1 + (k * 7) % (SELECT count(*) FROM trades)) END,
       c.v, c.country,
       printf('+%02d %03d %04d', 30 + k % 19, (k * 97) % 1000, (k * 7919) % 10000),
       round(((k * 7877) % 200000) / 100.0 - 500, 2),
       date('2001-01-01', '+' || ((k * 263) % 8000) || ' days'),
       'Customer no. ' || k || ' of ' || c.v
FROM n JOIN cities c ON c.i = 1 + (k * 13) % (SELECT count(*) FROM cities);

-- The awkward ones, each a case the searches must get right.
INSERT INTO Customers(CustomerID, LastName, FirstName, Company, City, Country, Phone, Balance, Since, TextField) VALUES
 (993, NULL, 'Nobody', 'Unnamed Holdings', 'Paris', 'France', NULL, 0, '2020-02-29', NULL),
 (994, '', 'Empty', 'Blank & Co', '', 'France', '', 0, '2020-03-01', ''),
 (995, 'Montgomery-Featherstonehaugh-Wolfeschlegel', 'Bartholomew', 'Featherstonehaugh Consolidated Industries Limited', 'Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch', 'United Kingdom', '+44 1248 000000', 12.5, '1999-12-31', 'A last name longer than forty characters'),
 (996, 'Montgomery-Featherstonehaugh-Wolfeschlegelsteinhausen', 'Beatrix', 'Featherstonehaugh Consolidated Industries Limited', 'London', 'United Kingdom', '+44 20 0000 0000', 99.99, '2005-05-05', 'Shares its first forty characters with another'),
 (997, 'O''Brien', 'Siobhán', 'O''Brien''s Pub', 'Dublin', 'Ireland', '+353 1 000 0000', -20, '2011-11-11', 'Apostrophes in name and company'),
 (998, 'smith', 'lower', 'lower case ltd', 'london', 'United Kingdom', NULL, 1, '2012-12-12', 'Stored in lower case'),
 (999, 'SMITH', 'UPPER', 'UPPER CASE LTD', 'LONDON', 'United Kingdom', NULL, 2, '2013-01-13', 'Stored in upper case'),
 (1000, 'Straße', 'Jürgen', 'Straßenbau GmbH', 'Düsseldorf', 'Germany', '+49 211 000000', 3, '2014-02-14', 'Sharp s, which upper-cases to SS');

CREATE INDEX customers_lastname ON Customers(LastName);
CREATE INDEX customers_city ON Customers(City);
COMMIT;
